#include "job/JobRunner.h"

#include <optional>
#include <utility>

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
                                        settings::JobSettings job,
                                        StreamConsumer<PageResult> consumer) {
  StreamConsumer<PageResult> watching = [observer, consumer](PageResult record) {
    return observe_then_pass(observer, consumer, std::move(record));
  };
  co_await crawl(std::move(job), watching);
}

runtime::Awaitable<void> run_orchestrator(settings::JobSettings job, LineLog log_ui,
                                          JobEnvironment environment, RecordObserver observer) {
  // The runner's keys come from the job itself; the defaults file never supplies them.
  upload::OrchestratorSettings settings;
  settings.token = job.token;
  settings.collection = job.collection_namespace_id;
  settings.collection_name = job.collection_display_name;
  settings.batch_size = settings::kUploadBatchSize;
  settings.max_concurrent_uploads = settings::kUploadWorkers;
  settings.discovery_mode = job.discovery_mode;
  settings.log_ui = std::move(log_ui);
  upload::Orchestrator orchestrator(std::move(settings),
                                    JobRunner::crawl_stream(environment.session, observer),
                                    environment.uploader);
  co_await orchestrator.run(std::move(job));
}

}  // namespace

upload::CrawlStream JobRunner::crawl_stream(scraper::SessionOptions session,
                                            RecordObserver observer) {
  upload::CrawlStream crawl = upload::SessionCrawl::stream(std::move(session));
  if (!observer) return crawl;
  return [crawl, observer](settings::JobSettings job, StreamConsumer<PageResult> consumer) {
    return observed_crawl(crawl, observer, std::move(job), std::move(consumer));
  };
}

runtime::Awaitable<void> JobRunner::run(settings::JobSettings job, LineLog log_ui) const {
  return run_orchestrator(std::move(job), std::move(log_ui), environment_, observer_);
}

}  // namespace quarn::job
