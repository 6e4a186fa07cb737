/*
 * Runs one body on an event loop inside a new thread, which captures the shared state and the
 * handle but not this object, so the thread can outlive it.
 */
#include "runtime/LoopThread.h"

#include <stdexcept>

namespace quarn::runtime {

LoopThread::~LoopThread() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id() || running()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void LoopThread::start(Body body, OnExit on_exit) {
  if (state_) throw std::logic_error("a LoopThread runs once");
  state_ = std::make_shared<State>();
  state_->running = true;
  thread_ = std::thread([state = state_, handle = handle_, body = std::move(body),
                         on_exit = std::move(on_exit)]() mutable {
    std::exception_ptr failure;
    try {
      // Scoped to the try block, so the loop is destroyed and the handle closed before running
      // turns false and on_exit is called.
      EventLoop loop(handle);
      loop.run_until_complete(body(loop));
    } catch (...) {
      failure = std::current_exception();
    }
    state->running = false;
    if (on_exit) on_exit(failure);
  });
}

void LoopThread::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace quarn::runtime
