#pragma once

#include <optional>
#include <string>
#include <vector>

#include "log/LineSink.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"
#include "runtime/Queue.h"
#include "runtime/Task.h"
#include "scraper/CrawlSession.h"
#include "scraper/PageResult.h"
#include "upload/AsyncUploader.h"
#include "upload/CrawlStream.h"
#include "upload/OrchestratorSettings.h"
#include "upload/SessionCrawl.h"
#include "upload/UploadStats.h"
#include "upload/UploaderOptions.h"

namespace quarn::upload {

// Runs one job: pulls the crawl stream into a bounded upload queue, lets a fixed number of
// upload workers upload every page (or, in discovery mode, only report it), then drains the
// queue, stops the workers and writes the final report, on every way out.
//
// Lives on the job thread's loop, which `run` is given; `run` and the workers are tasks of it,
// so the queue, the `processing` flag and the uploader's counters need no lock. The object
// must outlive `run`.
class Orchestrator {
 public:
  enum class Report { Progress, Final };

  Orchestrator(OrchestratorSettings settings, CrawlStream crawl = SessionCrawl::stream(),
               UploaderOptions uploader_options = {});
  Orchestrator(const Orchestrator&) = delete;
  Orchestrator& operator=(const Orchestrator&) = delete;

  // Hands the message to the window's callback; dropped when there is none.
  void log(const std::string& message, log::LineKind kind = log::LineKind::Info) const;

  // Runs the job `config` describes on `loop`. A failure of the crawl passes on after the
  // closing steps; so does a cancellation, after the final report.
  runtime::Awaitable<void> run(runtime::EventLoop& loop, scraper::JobSettings config);

  // One upload worker's loop; `run` starts `max_concurrent_uploads` of them.
  runtime::Awaitable<void> upload_worker(AsyncUploader& uploader);

  // Writes the interim or the final upload report through `log`.
  void log_progress(const UploadStats& stats, double start_time,
                    Report report = Report::Progress) const;

  int batch_size() const { return batch_size_; }
  int max_concurrent_uploads() const { return max_concurrent_uploads_; }
  bool processing() const { return processing_; }
  bool discovery_mode() const { return discovery_mode_; }
  const runtime::Queue<scraper::PageResult>& upload_queue() const { return upload_queue_; }

 private:
  runtime::Awaitable<runtime::StreamControl> enqueue(scraper::PageResult record);
  runtime::Awaitable<void> handle_record(AsyncUploader& uploader, scraper::PageResult record);
  void report_worker_error(const std::string& error) const;

  // The crawl, then the closing steps: the crawl's failure passes on after them, theirs at once.
  runtime::Awaitable<void> crawl_then_close(runtime::EventLoop& loop, scraper::JobSettings config,
                                            AsyncUploader& uploader,
                                            std::vector<runtime::Task<void>>& workers,
                                            runtime::Task<void>& drain_guard, double start_time);
  // The job's last step, whatever came before: every worker ended, then the uploader closed.
  runtime::Awaitable<void> end_uploads(AsyncUploader& uploader,
                                       std::vector<runtime::Task<void>>& workers,
                                       runtime::Task<void>& drain_guard);
  runtime::Awaitable<void> close_job(std::vector<runtime::Task<void>>& workers,
                                     runtime::Task<void>& drain_guard, const UploadStats& stats,
                                     double start_time, bool cancelled);
  // Records that no worker is left to take are dropped, so that waiting for the queue to
  // drain cannot wait for them.
  runtime::Awaitable<void> drop_records_once_workers_end(std::vector<runtime::Task<void>>& workers);
  void drop_waiting_records();
  static runtime::Awaitable<void> end_tasks(std::vector<runtime::Task<void>>& tasks);

  std::optional<std::string> token_;
  std::optional<std::string> collection_;
  std::optional<std::string> collection_name_;
  int batch_size_;
  int max_concurrent_uploads_;
  bool discovery_mode_;
  OrchestratorSettings::LogCallback log_ui_;
  decltype(OrchestratorSettings::on_upload) on_upload_;
  decltype(OrchestratorSettings::on_crawl_end) on_crawl_end_;
  decltype(OrchestratorSettings::on_uploaded) on_uploaded_;
  CrawlStream crawl_;
  UploaderOptions uploader_options_;
  runtime::Queue<scraper::PageResult> upload_queue_;
  bool processing_ = true;
};

}  // namespace quarn::upload
