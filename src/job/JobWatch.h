#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "job/JobProgress.h"
#include "report/JobReport.h"
#include "report/ReportCollector.h"
#include "scraper/CrawlSession.h"
#include "settings/CrawlConfig.h"
#include "settings/JobSettings.h"
#include "upload/OrchestratorSettings.h"

namespace quarn::job {

// What a running job's progress and report are gathered in: hooked into the crawl session's
// and the orchestrator's notices (beside any hooks already there), it keeps the latest
// counters for the progress display and collects the report.
//
// Belongs to the job thread's loop; the hooks it installs hold a pointer to it, so it must
// outlive the job it watches.
class JobWatch {
 public:
  // `start_time` is runtime::now() at the job's start, `started` the same moment on the clock.
  // The report shows the settings the crawl session runs with once it has resolved them, and
  // the job's own (with the defaults for what it leaves open) for a job that ends before.
  JobWatch(const settings::JobSettings& job, double start_time, std::time_t started);
  JobWatch(const JobWatch&) = delete;
  JobWatch& operator=(const JobWatch&) = delete;

  // The options with this watch's hooks added after those already set.
  scraper::SessionOptions watching(scraper::SessionOptions options);
  upload::OrchestratorSettings watching(upload::OrchestratorSettings settings);

  // The counters as they stand at `now` (runtime::now()).
  JobProgress progress(double now) const;
  // The report of the job ended at `now` with `outcome` ("Completed", "Stopped", "Failed").
  report::JobReport report(const std::string& outcome, const std::string& failure,
                           double now) const;
  void mark_ended() { progress_.phase = JobProgress::Phase::Ended; }
  std::time_t started() const { return started_; }

  // The settings a crawl runs with as a person reads them, with the job runner's own (mode and
  // collection) from `job`; never the token. The crawl options come last, under their labels in
  // settings/OptionTable.h.
  static std::vector<std::pair<std::string, std::string>> settings_table(
      const settings::CrawlConfig& crawl, const settings::JobSettings& job);

 private:
  void crawl_changed(const scraper::CrawlProgress& crawl);

  settings::JobSettings job_;
  double start_time_;
  std::time_t started_;
  JobProgress progress_;
  report::ReportCollector collector_;
};

}  // namespace quarn::job
