#pragma once

#include <memory>

#include "gui/PortalWorker.h"

namespace quarn::gui {

// Holds a portal sign-in or search thread in the window's `worker` slot. Dropping it neither
// waits for the thread nor ends it; the thread's shared state keeps it going.
template <typename Thread>
class PortalThread : public PortalWorker {
 public:
  explicit PortalThread(std::shared_ptr<Thread> thread) : thread_(std::move(thread)) {}
  void stop() override { thread_->stop(); }

 private:
  std::shared_ptr<Thread> thread_;
};

}  // namespace quarn::gui
