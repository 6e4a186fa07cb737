#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "portal/CollectionEntry.h"
#include "portal/ListingOptions.h"
#include "runtime/Awaitable.h"
#include "runtime/WorkerThread.h"

namespace quarn::portal {

// One collection search on a thread of its own that never keeps the process alive. A stopped
// search delivers nothing of its own (neither its result nor "Search error: {e}"); a listing
// failure ("Collections Error: {e}") is reported whether stopped or not.
//
// The callbacks are called on the search thread; they must only hand the values on.
class SearchThread {
 public:
  using ResultCallback = std::function<void(const std::vector<CollectionEntry>& collections)>;
  using ErrorCallback = std::function<void(const std::string& message)>;
  using LogCallback = std::function<void(const std::string& message)>;

  // `log_callback` is kept for symmetry with the sign-in; a search writes no log line.
  SearchThread(std::string token, std::string search_term, ResultCallback callback,
               ErrorCallback error_callback, LogCallback log_callback, ListingOptions options = {});
  // Dropping the object neither waits for the thread nor ends it.
  ~SearchThread() = default;
  SearchThread(const SearchThread&) = delete;
  SearchThread& operator=(const SearchThread&) = delete;

  void start();
  // Only marks the thread: the request under way runs on; its result is then dropped.
  void stop();
  bool stopped() const;
  // Waits for the thread to end (tests, orderly shutdown); the window never waits.
  void join();

 private:
  struct Shared;
  static runtime::Awaitable<void> run(runtime::EventLoop& loop, std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  // Flag-only: a stop must not cut the request short, or its listing failure would go unsaid.
  runtime::WorkerThread thread_{runtime::StopPolicy::FlagOnly};
};

}  // namespace quarn::portal
