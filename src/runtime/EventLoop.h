#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "runtime/Awaitable.h"

namespace quarn::runtime {

class TaskStateBase;
class EventLoop;

// A handle to a loop that other threads may hold. Posting through it is harmless before the
// loop runs (the call is kept until it does) and after it has closed (the call is dropped).
class LoopHandle {
 public:
  LoopHandle();

  // Runs `call` on the loop's thread. Returns false when the loop has already closed.
  bool post(std::function<void()> call) const;
  // Cancels every task of the loop, from any thread.
  bool cancel_all_tasks() const;
  bool closed() const;

 private:
  friend class EventLoop;
  struct Shared {
    std::mutex mutex;
    EventLoop* loop = nullptr;
    bool closed = false;
    std::vector<std::function<void()>> early_calls;
  };
  std::shared_ptr<Shared> shared_;
};

// One event loop per thread. The loop keeps a registry of its tasks so that all of them can be
// cancelled at once, and runs one main task to completion. Whatever starts tasks or waits on
// it is handed the loop by its owner (the thread that made it); no code finds a loop from the
// thread it happens to run on.
class EventLoop {
 public:
  explicit EventLoop(LoopHandle handle = LoopHandle());
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  asio::io_context& context() { return context_; }
  asio::any_io_executor executor() { return context_.get_executor(); }
  LoopHandle handle() const { return handle_; }

  // Runs `main` as a task until it ends; then cancels the tasks it left behind and runs the
  // loop until they have ended. Rethrows the main task's failure.
  void run_until_complete(Awaitable<void> main);

  // Cancels every unfinished task except `except`.
  void cancel_all_tasks(const TaskStateBase* except = nullptr);
  size_t task_count() const { return tasks_.size(); }

 private:
  template <typename T>
  friend class Task;
  friend class TaskStateBase;

  void register_task(std::shared_ptr<TaskStateBase> task);
  void unregister_task(TaskStateBase* task);

  asio::io_context context_;
  LoopHandle handle_;
  std::unordered_set<std::shared_ptr<TaskStateBase>> tasks_;
};

}  // namespace quarn::runtime
