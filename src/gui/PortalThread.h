#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace quarn::gui {

// The window's hold on a portal thread (a sign-in or a collection search), for its `worker`
// slot: it can only be told to stop. Stopping sets the thread's stop flag and returns at once;
// the thread may still deliver. Dropping the hold neither waits for the thread nor ends it; the
// thread's shared state keeps it going.
class PortalThread {
 public:
  template <typename Thread>
  explicit PortalThread(std::shared_ptr<Thread> thread)
      : stop_([thread = std::move(thread)] { thread->stop(); }) {}

  void stop() const { stop_(); }

 private:
  std::function<void()> stop_;
};

}  // namespace quarn::gui
