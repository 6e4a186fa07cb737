#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "job/JobProgress.h"
#include "log/LineSink.h"
#include "report/ReportFiles.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"
#include "scraper/CrawlSession.h"
#include "scraper/PageResult.h"
#include "settings/JobSettings.h"
#include "upload/CrawlStream.h"
#include "upload/UploaderOptions.h"

namespace quarn::job {

// Where a job's lines for the user go, each with its kind.
using LineLog = log::LineSink;

// The browser state of the latest sign-in to a target site; a front end that offers a logout
// owns one and hands it to its jobs through `JobEnvironment::session`.
using SignInState = scraper::SignInState;

// Sees every record of a job on its way to the upload queue.
using RecordObserver = std::function<void(const scraper::PageResult&)>;

// Where a job finds its browser, its defaults file and the service, and where its report
// goes: to `report_file` (crawl --report), else to a new file named by the job's start time
// and first host in `report_directory` (the window), else nowhere.
struct JobEnvironment {
  scraper::SessionOptions session;
  upload::UploaderOptions uploader;
  std::optional<std::filesystem::path> report_file;
  std::optional<std::filesystem::path> report_directory;
};

// What one run tells its front end besides lines, on the job thread: the job's counters at
// most four times a second (and once more at the end), and the report's files once written.
struct JobFeedback {
  std::function<void(const JobProgress&)> on_progress;
  std::function<void(const report::ReportFiles::Paths&)> on_report;
};

// Runs one job as every front end does: an orchestrator with the job's fixed batch size and
// upload workers, fed by a crawl session. Fails or is cancelled as the job does; the caller
// turns that into its own lines or exit status.
//
// Runs on the job thread's loop, which `run` is given. Everything `run` needs is copied into
// it, so the runner may go away while a job runs.
class JobRunner {
 public:
  explicit JobRunner(JobEnvironment environment = {}, RecordObserver observer = {})
      : environment_(std::move(environment)), observer_(std::move(observer)) {}

  runtime::Awaitable<void> run(runtime::EventLoop& loop, settings::JobSettings job, LineLog log_ui,
                               JobFeedback feedback = {}) const;

  // How often the progress goes out while the job runs.
  static constexpr double kProgressInterval = 0.25;

  // The crawl stream the orchestrator pulls: the crawl session, watched by `observer`.
  static upload::CrawlStream crawl_stream(scraper::SessionOptions session, RecordObserver observer);

 private:
  JobEnvironment environment_;
  RecordObserver observer_;
};

}  // namespace quarn::job
