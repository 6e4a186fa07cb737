#pragma once

namespace quarn::gui {

// The window's view of a portal sign-in or collection-search thread: it can only be told to
// stop. Stopping sets the thread's stop flag and returns at once; the thread may still deliver.
// Dropping the object must not wait for the thread or end it.
class PortalWorker {
 public:
  virtual ~PortalWorker() = default;
  virtual void stop() = 0;
};

}  // namespace quarn::gui
