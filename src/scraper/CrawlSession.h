#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "browser/BrowserLayer.h"
#include "browser/StorageState.h"
#include "error/Error.h"
#include "runtime/Awaitable.h"
#include "runtime/Stream.h"
#include "scraper/PageResult.h"

namespace quarn::scraper {

// The description of one job: fixed text keys to values (urls, depth, page_limit, workers,
// auth_url, custom_login, exclude_patterns, exclude_domains, allow_cross_domain,
// content_selectors, discovery_mode, token, collection_name, collection_display_name).
using JobSettings = nlohmann::ordered_json;

// The defaults file is missing, unreadable, not JSON, or not an object.
class ConfigError : public Error {
 public:
  explicit ConfigError(const std::string& what) : Error(ErrorKind::Configuration, what) {}
};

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
  int page_timeout = 60000;
};

// Turns a job's settings into a running crawl: merges config.json under them, signs in to the
// target site when asked, launches the headless browser, runs the scheduler and passes every
// record on; closes the context, the browser and the browser layer however it ends.
class CrawlSession {
 public:
  // Streams the job's records to `consumer`. Failures and cancellation reach the caller after
  // the browser has been closed.
  static runtime::Awaitable<void> start_scraper_streaming(
      JobSettings config, runtime::StreamConsumer<PageResult> consumer, SessionOptions options);
  static runtime::Awaitable<void> start_scraper_streaming(
      JobSettings config, runtime::StreamConsumer<PageResult> consumer) {
    return start_scraper_streaming(std::move(config), std::move(consumer), SessionOptions{});
  }

  // The parsed defaults file; raises ConfigError (or the underlying failure).
  static JobSettings load_config(const std::optional<std::filesystem::path>& path = std::nullopt);
  // The defaults file's place when none is given.
  static std::filesystem::path default_config_path();

  // Forgets the browser state of the last sign-in (at logout).
  static void clear_auth_state();
  static std::optional<browser::StorageState> auth_state();

 private:
  static void set_auth_state(std::optional<browser::StorageState> state);

  // The state of the last sign-in, shared by the job thread that writes it and the UI thread
  // that clears it at logout.
  static std::mutex auth_state_mutex_;
  static std::optional<browser::StorageState> _auth_state;
};

}  // namespace quarn::scraper
