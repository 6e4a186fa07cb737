#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "portal/CallbackThread.h"
#include "portal/CollectionEntry.h"
#include "portal/ListingOptions.h"
#include "runtime/Awaitable.h"

namespace quarn::portal {

// One collection search. A stopped search's request runs on: it delivers nothing of its own
// (neither its result nor "Search error: {e}"), but a listing failure ("Collections Error: {e}")
// is reported whether stopped or not.
class SearchThread : public CallbackThread {
 public:
  using ResultCallback = std::function<void(const std::vector<CollectionEntry>& collections)>;

  // `log_callback` is kept for symmetry with the sign-in; a search writes no log line.
  SearchThread(std::string token, std::string search_term, ResultCallback callback,
               ErrorCallback error_callback, LogCallback log_callback, ListingOptions options = {});

  void start();

 private:
  struct Shared;
  static runtime::Awaitable<void> run(runtime::EventLoop& loop, std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace quarn::portal
