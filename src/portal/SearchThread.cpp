/*
 * Runs one collection search on a thread: the constructor moves everything the search needs into
 * shared state, start() passes that state to run(), and run() awaits the listing and hands the
 * entries to the result callback.
 */
#include "portal/SearchThread.h"

#include <utility>

#include "portal/CollectionsClient.h"

namespace quarn::portal {

struct SearchThread::Shared : Channel {
  std::string token;
  std::string search_term;
  ResultCallback callback;
  ListingOptions options;
};

SearchThread::SearchThread(std::string token, std::string search_term, ResultCallback callback,
                           ErrorCallback error_callback, LogCallback log_callback,
                           ListingOptions options)
    : CallbackThread("Search thread", "Search error: "), shared_(std::make_shared<Shared>()) {
  connect(*shared_, std::move(error_callback), std::move(log_callback));
  shared_->token = std::move(token);
  shared_->search_term = std::move(search_term);
  shared_->callback = std::move(callback);
  shared_->options = std::move(options);
}

void SearchThread::start() {
  // The lambda holds its own shared pointer, so the state lives on if this object goes first.
  run_once(shared_, [shared = shared_](runtime::EventLoop& loop) { return run(loop, shared); });
}

runtime::Awaitable<void> SearchThread::run(runtime::EventLoop& loop,
                                           std::shared_ptr<Shared> shared) {
  CollectionsClient client(loop, shared->error_callback, shared->options);
  std::vector<CollectionEntry> collections =
      co_await client.fetch_collections(shared->token, shared->search_term);
  // Checked after the await, so a stop made during the request still holds the result back.
  if (!shared->stop.stopped() && shared->callback) shared->callback(collections);
}

}  // namespace quarn::portal
