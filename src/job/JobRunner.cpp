#include "job/JobRunner.h"

#include <ctime>
#include <optional>
#include <utility>

#include "error/Error.h"
#include "job/JobWatch.h"
#include "log/ConsoleLog.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/Task.h"
#include "upload/Orchestrator.h"
#include "upload/OrchestratorSettings.h"
#include "upload/SessionCrawl.h"

namespace quarn::job {

namespace {

using runtime::StreamConsumer;
using runtime::StreamControl;
using scraper::PageResult;

// Plain functions rather than capturing lambdas: a coroutine's arguments live in its frame,
// so nothing here depends on a closure outliving the call.
runtime::Awaitable<StreamControl> observe_then_pass(RecordObserver observer,
                                                    StreamConsumer<PageResult> consumer,
                                                    PageResult record) {
  observer(record);
  co_return co_await consumer(std::move(record));
}

runtime::Awaitable<void> observed_crawl(upload::CrawlStream crawl, RecordObserver observer,
                                        runtime::EventLoop& loop, settings::JobSettings job,
                                        StreamConsumer<PageResult> consumer) {
  StreamConsumer<PageResult> watching = [observer, consumer](PageResult record) {
    return observe_then_pass(observer, consumer, std::move(record));
  };
  co_await crawl(loop, std::move(job), watching);
}

// Hands the job's counters on every kProgressInterval until cancelled: the rate a person can
// read, whatever the crawl's pace, and the elapsed time moves while a slow page loads.
runtime::Awaitable<void> publish_progress(const JobWatch& watch,
                                          std::function<void(const JobProgress&)> sink) {
  while (true) {
    co_await runtime::sleep_for(JobRunner::kProgressInterval);
    sink(watch.progress(runtime::now()));
  }
}

// The report's files: at the place `crawl --report` names, else under a new name in the report
// folder (never another job's, however close their starts).
report::ReportFiles::Paths write_report_files(const report::JobReport& report,
                                              const JobEnvironment& environment,
                                              const settings::JobSettings& job,
                                              std::time_t started) {
  if (environment.report_file) return report::ReportFiles::write(report, *environment.report_file);
  const auto& urls = job.urls.value_or(std::vector<std::string>{});
  return report::ReportFiles::write_new(report, *environment.report_directory, started,
                                        urls.empty() ? std::string() : urls.front());
}

// A report that cannot be written costs the job nothing but a line saying so.
void write_report(const JobWatch& watch, const JobEnvironment& environment,
                  const settings::JobSettings& job, const std::string& outcome,
                  const std::string& failure, const LineLog& log_ui, const JobFeedback& feedback) {
  if (!environment.report_file && !environment.report_directory) return;
  try {
    auto paths = write_report_files(watch.report(outcome, failure, runtime::now()), environment,
                                    job, watch.started());
    log_ui("Report written: " + paths.html.string());
    if (feedback.on_report) feedback.on_report(paths);
  } catch (const std::exception& e) {
    log::startup_log.error(std::string("report not written: ") + e.what());
    log_ui(std::string("Warning: ") + e.what(), log::LineKind::Failure);
  }
}

runtime::Awaitable<void> run_orchestrator(runtime::EventLoop& loop, settings::JobSettings job,
                                          LineLog log_ui, JobEnvironment environment,
                                          RecordObserver observer, JobFeedback feedback) {
  environment.session.lines = log_ui;
  JobWatch watch(job, runtime::now(), std::time(nullptr));
  // In an incremental crawl, each page goes into the crawl state once its upload succeeded.
  std::shared_ptr<state::ChangeTracker> crawl_state;
  environment.session.on_state = [&crawl_state](std::shared_ptr<state::ChangeTracker> opened) {
    crawl_state = std::move(opened);
  };
  // The runner's keys come from the job itself; the defaults file never supplies them.
  upload::OrchestratorSettings settings;
  settings.token = job.token;
  settings.collection = job.collection_namespace_id;
  settings.collection_name = job.collection_display_name;
  settings.batch_size = settings::kUploadBatchSize;
  settings.max_concurrent_uploads = settings::kUploadWorkers;
  settings.discovery_mode = job.discovery_mode;
  settings.log_ui = log_ui;
  settings.on_uploaded = [&crawl_state, &log_ui](const state::PageState& page) {
    if (!crawl_state) return;
    try {
      crawl_state->uploaded(page);
    } catch (const state::StateError& e) {
      // The page goes up again next run; the upload itself stands.
      log_ui(e.what(), log::LineKind::Failure);
    }
  };
  upload::Orchestrator orchestrator(
      watch.watching(std::move(settings)),
      JobRunner::crawl_stream(watch.watching(environment.session), observer), environment.uploader);

  std::vector<runtime::Task<void>> ticker;
  if (feedback.on_progress)
    ticker.push_back(runtime::spawn(loop, publish_progress(watch, feedback.on_progress)));
  std::exception_ptr failure;
  std::string outcome = "Completed";
  try {
    co_await orchestrator.run(loop, job);
  } catch (const runtime::Cancelled&) {
    failure = std::current_exception();
    outcome = "Stopped";
  } catch (...) {
    failure = std::current_exception();
    outcome = "Failed";
  }
  // The ticker reads the watch, which goes with this frame.
  std::exception_ptr late_cancellation = co_await runtime::end_all(ticker);
  watch.mark_ended();
  if (feedback.on_progress) feedback.on_progress(watch.progress(runtime::now()));
  write_report(watch, environment, job, outcome,
               outcome == "Failed" ? failure_text(failure) : std::string(), log_ui, feedback);
  if (failure) std::rethrow_exception(failure);
  if (late_cancellation) std::rethrow_exception(late_cancellation);
}

}  // namespace

upload::CrawlStream JobRunner::crawl_stream(scraper::SessionOptions session,
                                            RecordObserver observer) {
  upload::CrawlStream crawl = upload::SessionCrawl::stream(std::move(session));
  if (!observer) return crawl;
  return [crawl, observer](runtime::EventLoop& loop, settings::JobSettings job,
                           StreamConsumer<PageResult> consumer) {
    return observed_crawl(crawl, observer, loop, std::move(job), std::move(consumer));
  };
}

runtime::Awaitable<void> JobRunner::run(runtime::EventLoop& loop, settings::JobSettings job,
                                        LineLog log_ui, JobFeedback feedback) const {
  return run_orchestrator(loop, std::move(job), std::move(log_ui), environment_, observer_,
                          std::move(feedback));
}

}  // namespace quarn::job
