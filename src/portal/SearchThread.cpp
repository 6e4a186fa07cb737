#include "portal/SearchThread.h"

#include <exception>

#include "error/Error.h"
#include "log/ConsoleLog.h"
#include "portal/CollectionsClient.h"
#include "portal/ThreadFailure.h"

namespace quarn::portal {

struct SearchThread::Shared {
  std::string token;
  std::string search_term;
  ResultCallback callback;
  ErrorCallback error_callback;
  LogCallback log_callback;
  ListingOptions options;
  runtime::WorkerThread::StopFlag stop;
};

SearchThread::SearchThread(std::string token, std::string search_term, ResultCallback callback,
                           ErrorCallback error_callback, LogCallback log_callback,
                           ListingOptions options)
    : shared_(std::make_shared<Shared>()) {
  shared_->token = std::move(token);
  shared_->search_term = std::move(search_term);
  shared_->callback = std::move(callback);
  shared_->error_callback = std::move(error_callback);
  shared_->log_callback = std::move(log_callback);
  shared_->options = std::move(options);
  shared_->stop = thread_.stop_flag();
}

void SearchThread::start() {
  thread_.start([shared = shared_](runtime::EventLoop& loop) { return run(loop, shared); },
                console_on_failure("Search thread"));
}

void SearchThread::stop() {
  thread_.stop();
}

bool SearchThread::stopped() const {
  return thread_.stopped();
}

void SearchThread::join() {
  thread_.join();
}

runtime::Awaitable<void> SearchThread::run(runtime::EventLoop& loop,
                                           std::shared_ptr<Shared> shared) {
  std::optional<std::string> failure;
  try {
    CollectionsClient client(loop, shared->error_callback, shared->options);
    std::vector<CollectionEntry> collections =
        co_await client.fetch_collections(shared->token, shared->search_term);
    if (!shared->stop.stopped() && shared->callback) shared->callback(collections);
  } catch (...) {
    failure = failure_text(std::current_exception());
  }
  if (failure && !shared->stop.stopped() && shared->error_callback)
    shared->error_callback("Search error: " + *failure);
}

}  // namespace quarn::portal
