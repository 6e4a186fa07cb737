#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"

namespace quarn::runtime {

// A background thread that creates its own event loop, runs one main task to completion and
// closes the loop. The main task is given the loop, to hand on to whatever starts tasks on it.
// It never keeps the process alive: destroying a LoopThread whose task still runs detaches it
// (its state is shared, so nothing it touches goes away underneath it).
class LoopThread {
 public:
  using Body = std::function<Awaitable<void>(EventLoop& loop)>;
  // Called on the thread once the loop has closed, with the main task's failure (or null).
  using OnExit = std::function<void(std::exception_ptr)>;

  LoopThread() = default;
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  void start(Body body, OnExit on_exit = {});

  // Usable from any thread, before, during and after the run.
  LoopHandle handle() const { return handle_; }
  bool running() const { return state_ && state_->running.load(); }
  // Waits for the thread to end.
  void join();

 private:
  struct State {
    std::atomic<bool> running{false};
  };
  LoopHandle handle_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace quarn::runtime
