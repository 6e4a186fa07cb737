#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "browser/BrowserLayer.h"
#include "browser/StorageState.h"
#include "error/Error.h"
#include "log/LineSink.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"
#include "runtime/Stream.h"
#include "scraper/CrawlStats.h"
#include "scraper/PageResult.h"
#include "scraper/PageVisit.h"
#include "scraper/SignInState.h"
#include "settings/CrawlConfig.h"
#include "settings/JobSettings.h"
#include "state/ChangeTracker.h"

namespace quarn::scraper {

using settings::ConfigError;
using settings::JobSettings;

// A failure of the crawl session that the job reports as it stands (sign-in failures, a
// missing required setting).
class SessionError : public Error {
 public:
  explicit SessionError(const std::string& what) : Error(ErrorKind::Session, what) {}
};

// Where a session finds its browser and its defaults file.
struct SessionOptions {
  browser::LayerOptions layer;
  // Default: beside the executable, or at the top of the source tree for a build run from it.
  std::optional<std::filesystem::path> config_path;
  // The person's own defaults file, laid over the installation's: its keys win over that file's,
  // and the job's over both. Absent, or no file there: no such layer.
  std::optional<std::filesystem::path> user_config_path;
  // Told the configuration the crawl runs with, once the defaults file is merged under the job
  // and before any browser starts; not told when a required setting is missing.
  std::function<void(const settings::CrawlConfig&)> on_config;
  // Told the crawl's final statistics when its stream has run out (not after a failure or a
  // Stop).
  std::function<void(const CrawlStats&)> on_crawl_stats;
  // Told the crawl's headless browser once it and its context are up, before any page of the
  // crawl opens. A seam for tests that end the browser there, as a crash would.
  std::function<void(browser::Browser&)> on_crawl_browser;
  // Told of every page that gave no record, as it happens.
  PageFailureSink on_page_failed;
  // Told of every to-do entry taken to its end, and of the scheduler's figures after each
  // change (a job's progress and report).
  PageVisitSink on_page_visited;
  CrawlProgressSink on_progress;
  // Where a sign-in's browser state is kept: the window hands in the one it owns, so that its
  // logout forgets it. Absent: the job keeps the state to itself.
  std::shared_ptr<SignInState> sign_in_state;
  // Where the crawl's lines for the user go: the job's own sink. Empty: they are dropped.
  log::LineSink lines;

  // The job's crawl state file (a saved job's, or crawl --state), used when the crawl is
  // incremental; with `reset_state` it starts over. None: an incremental crawl says so and
  // loads every page.
  std::optional<std::filesystem::path> state_file;
  bool reset_state = false;
  // Told the crawl state once it is open, before any browser starts: the upload side saves each
  // uploaded page to it. Told what the crawl found against it after the statistics.
  std::function<void(std::shared_ptr<state::ChangeTracker>)> on_state;
  std::function<void(const state::ChangeSummary&)> on_changes;
};

// A job's crawl with every value decided, and the first required setting it lacks (nullptr when
// it lacks none): the crawl fails for that once its browser is up.
struct ResolvedCrawl {
  settings::CrawlConfig config;
  const char* missing_key = nullptr;
};

// Turns a job's settings into a running crawl: merges config.json under them and decides every
// value the crawl runs with (a settings::CrawlConfig, made once), signs in to the target site when
// asked, launches the headless browser, runs the scheduler and passes every
// record on; closes the context, the browser and the browser layer however it ends.
class CrawlSession {
 public:
  // Streams the job's records to `consumer`; without a job, the defaults file alone describes
  // the crawl. The crawl's tasks run on `loop`, the caller's. Failures and cancellation reach
  // the caller after the browser has been closed.
  static runtime::Awaitable<void> start_scraper_streaming(
      runtime::EventLoop& loop, std::optional<JobSettings> job,
      runtime::StreamConsumer<PageResult> consumer, SessionOptions options);
  static runtime::Awaitable<void> start_scraper_streaming(
      runtime::EventLoop& loop, std::optional<JobSettings> job,
      runtime::StreamConsumer<PageResult> consumer) {
    return start_scraper_streaming(loop, std::move(job), std::move(consumer), SessionOptions{});
  }

  // The defaults file at `options.config_path` (or its usual place) read once, the person's
  // own defaults file laid over it, both merged under `job` (or alone), the content areas
  // checked, every value decided. Raises ConfigError (or the underlying failure of a read).
  static ResolvedCrawl resolve(const std::optional<JobSettings>& job,
                               const SessionOptions& options);
  // The person's defaults file at `path`: an empty object when there is none.
  static nlohmann::ordered_json load_user_config(const std::filesystem::path& path);

  // The parsed defaults file; raises ConfigError (or the underlying failure).
  static nlohmann::ordered_json load_config(
      const std::optional<std::filesystem::path>& path = std::nullopt);
  // The defaults file's place when none is given.
  static std::filesystem::path default_config_path();
};

}  // namespace quarn::scraper
