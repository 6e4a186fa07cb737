#include "upload/Orchestrator.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "error/Error.h"
#include "log/ConsoleLog.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/Finally.h"
#include "text/Decimals.h"

namespace quarn::upload {

namespace {

// Marks a record taken from the queue as done however its handling ends (cancellation, or a
// failure that ends the worker), so that waiting for the queue to drain never waits for it.
class DoneMark {
 public:
  explicit DoneMark(runtime::Queue<scraper::PageResult>& queue) : queue_(queue) {}
  ~DoneMark() { queue_.task_done(); }
  DoneMark(const DoneMark&) = delete;
  DoneMark& operator=(const DoneMark&) = delete;

 private:
  runtime::Queue<scraper::PageResult>& queue_;
};

std::size_t queue_capacity(int batch_size) {
  // A capacity of 0 would make the queue unbounded; at least one record keeps it bounded.
  return batch_size > 0 ? 2 * static_cast<std::size_t>(batch_size) : 1;
}

}  // namespace

Orchestrator::Orchestrator(OrchestratorSettings settings, CrawlStream crawl,
                           UploaderOptions uploader_options)
    : token_(std::move(settings.token)),
      collection_(std::move(settings.collection)),
      collection_name_(std::move(settings.collection_name)),
      batch_size_(settings.batch_size),
      max_concurrent_uploads_(settings.max_concurrent_uploads > 0 ? settings.max_concurrent_uploads
                                                                  : 1),
      discovery_mode_(settings.discovery_mode),
      log_ui_(std::move(settings.log_ui)),
      on_upload_(std::move(settings.on_upload)),
      on_crawl_end_(std::move(settings.on_crawl_end)),
      on_uploaded_(std::move(settings.on_uploaded)),
      crawl_(std::move(crawl)),
      uploader_options_(std::move(uploader_options)),
      upload_queue_(queue_capacity(settings.batch_size)) {}

void Orchestrator::log(const std::string& message, log::LineKind kind) const {
  log_ui_(message, kind);
}

runtime::Awaitable<void> Orchestrator::run(runtime::EventLoop& loop, scraper::JobSettings config) {
  const double start_time = runtime::now();
  // Opened in discovery mode too, where it then sends nothing: the job's shape stays the same.
  AsyncUploader uploader(token_, collection_, collection_name_, max_concurrent_uploads_,
                         uploader_options_, log_ui_);
  uploader.open(loop);
  std::vector<runtime::Task<void>> workers;
  for (int i = 0; i < max_concurrent_uploads_; ++i)
    workers.push_back(runtime::spawn(loop, upload_worker(uploader)));
  runtime::Task<void> drain_guard = runtime::spawn(loop, drop_records_once_workers_end(workers));
  co_await runtime::finally(
      loop, crawl_then_close(loop, std::move(config), uploader, workers, drain_guard, start_time),
      [&] { return end_uploads(uploader, workers, drain_guard); });
}

runtime::Awaitable<void> Orchestrator::crawl_then_close(runtime::EventLoop& loop,
                                                        scraper::JobSettings config,
                                                        AsyncUploader& uploader,
                                                        std::vector<runtime::Task<void>>& workers,
                                                        runtime::Task<void>& drain_guard,
                                                        double start_time) {
  std::exception_ptr failure;
  bool cancelled = false;
  try {
    // A named consumer that only forwards: the stream keeps a copy, and the coroutine it
    // starts is a member, so nothing it uses lives in a temporary closure.
    runtime::StreamConsumer<scraper::PageResult> consumer = [this](scraper::PageResult record) {
      return enqueue(std::move(record));
    };
    co_await crawl_(loop, std::move(config), consumer);
    if (on_crawl_end_) on_crawl_end_();
    // Made once, right after the last record was queued, while uploads may still run.
    if (!discovery_mode_ && uploader.upload_stats().total_attempted % 100 == 0)
      log_progress(uploader.upload_stats(), start_time);
  } catch (const runtime::Cancelled&) {
    failure = std::current_exception();
    cancelled = true;
  } catch (...) {
    failure = std::current_exception();
  }
  // A cancellation during the closing steps ends them where it lands and passes on in the
  // crawl's failure's stead: the same Stop has cancelled the workers and the guard, so the
  // queue might never drain.
  co_await close_job(workers, drain_guard, uploader.upload_stats(), start_time, cancelled);
  if (failure) std::rethrow_exception(failure);
}

runtime::Awaitable<void> Orchestrator::end_uploads(AsyncUploader& uploader,
                                                   std::vector<runtime::Task<void>>& workers,
                                                   runtime::Task<void>& drain_guard) {
  // After closing steps cut short, the workers and the guard may still be unwinding; the
  // workers use the uploader, so they must be gone before it is. No cancellation reaches a
  // clean-up of runtime::finally, so end_all has none to hand back. A list of its own: the
  // guard is still walking `workers`.
  std::vector<runtime::Task<void>> tasks = workers;
  tasks.push_back(drain_guard);
  (void)co_await runtime::end_all(tasks);
  uploader.close();
}

runtime::Awaitable<void> Orchestrator::close_job(std::vector<runtime::Task<void>>& workers,
                                                 runtime::Task<void>& drain_guard,
                                                 const UploadStats& stats, double start_time,
                                                 bool cancelled) {
  log::startup_log.info("Waiting for workers to finish...");
  processing_ = false;
  // A Stop cancels the workers together with the job: whatever still waits in the queue has
  // nobody left to take it.
  if (cancelled) drop_waiting_records();
  co_await upload_queue_.join();
  log::startup_log.info("All workers finished.");
  co_await end_tasks(workers);
  co_await drain_guard.wait_finished();
  if (discovery_mode_) {
    log("Discovery mode complete. Time elapsed: " +
        text::two_decimals(runtime::now() - start_time) + "s");
  } else {
    log_progress(stats, start_time, Report::Final);
  }
}

runtime::Awaitable<void> Orchestrator::drop_records_once_workers_end(
    std::vector<runtime::Task<void>>& workers) {
  for (auto& worker : workers) co_await worker.wait_finished();
  drop_waiting_records();
}

void Orchestrator::drop_waiting_records() {
  while (!upload_queue_.empty()) {
    (void)upload_queue_.get_nowait();
    upload_queue_.task_done();
  }
}

runtime::Awaitable<void> Orchestrator::end_tasks(std::vector<runtime::Task<void>>& tasks) {
  for (auto& task : tasks) task.cancel();
  for (auto& task : tasks) co_await task.wait_finished();
}

runtime::Awaitable<runtime::StreamControl> Orchestrator::enqueue(scraper::PageResult record) {
  co_await upload_queue_.put(std::move(record));
  co_return runtime::StreamControl::Continue;
}

runtime::Awaitable<void> Orchestrator::upload_worker(AsyncUploader& uploader) {
  // Tested between records only: a worker already waiting for a record keeps waiting after
  // the stream has ended, until the closing steps cancel it.
  while (processing_ || !upload_queue_.empty()) {
    scraper::PageResult record = co_await upload_queue_.get();
    DoneMark done(upload_queue_);
    std::optional<std::string> failure;
    try {
      co_await handle_record(uploader, std::move(record));
    } catch (const runtime::Cancelled&) {
      throw;
    } catch (...) {
      failure = failure_text(std::current_exception());
    }
    if (failure) report_worker_error(*failure);
  }
}

runtime::Awaitable<void> Orchestrator::handle_record(AsyncUploader& uploader,
                                                     scraper::PageResult record) {
  if (record.unchanged()) {
    // As last recorded (or uploaded): nothing to send again.
    std::string line = (discovery_mode_ ? "Discovery Mode: Unchanged since the last run: "
                                        : "Unchanged since the last upload, not uploaded: ") +
                       record.url;
    log::startup_log.info(line);
    log(line);
    co_return;
  }
  const bool has_content = !record.content.empty();
  if (discovery_mode_) {
    if (has_content) {
      std::string line = "Discovery Mode: Successfully crawled " + record.url;
      log::startup_log.info(line);
      log(line);
    } else {
      std::string line = "Discovery Mode: Failed to crawl " + record.url;
      log::startup_log.error(line);
      log(line, log::LineKind::Failure);
    }
    co_return;
  }
  if (!has_content) {
    std::string line = "Failed to crawl page: " + record.url;
    log::startup_log.error(line);
    log(line, log::LineKind::Failure);
    uploader.count_failed_page();
    if (on_upload_) on_upload_(uploader.upload_stats(), std::nullopt);
    co_return;
  }
  const std::optional<state::PageState> kept = std::move(record.state);
  UploadResult result = co_await uploader.upload_html(
      std::move(record.url), std::move(record.content), std::move(record.metadata));
  if (result.success && kept && on_uploaded_) on_uploaded_(*kept);
  if (on_upload_) on_upload_(uploader.upload_stats(), result);
}

void Orchestrator::report_worker_error(const std::string& error) const {
  std::string line = "Error in upload worker: " + error;
  log::startup_log.error(line);
  log(line, log::LineKind::Failure);
}

void Orchestrator::log_progress(const UploadStats& stats, double start_time, Report report) const {
  const double elapsed = runtime::now() - start_time;
  const double attempted = static_cast<double>(stats.total_attempted);
  const double rate = static_cast<double>(stats.successful) / std::max(attempted, 1.0) * 100.0;
  const double speed = attempted / std::max(elapsed, 1.0);
  std::string message = "\n  ";
  message += report == Report::Final ? "Final Upload results:" : "Upload Progress update:";
  message += "\n- Time elapsed: " + text::two_decimals(elapsed) + "s";
  message += "\n- Total attempted: " + std::to_string(stats.total_attempted);
  message += "\n- Successful: " + std::to_string(stats.successful);
  message += "\n- Failed: " + std::to_string(stats.failed);
  message += "\n- Success rate: " + text::two_decimals(rate) + "%";
  message += "\n- Processing rate: " + text::two_decimals(speed) + " pages/second";
  message += "\n        ";
  log(message);
}

}  // namespace quarn::upload
