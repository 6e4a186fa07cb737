#pragma once

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <list>
#include <optional>

#include "runtime/Awaitable.h"

namespace quarn::runtime {

// The one suspension primitive that every other wait of the runtime is built on.
//
// A task suspends in `wait()` until another task calls `wake()`. Cancellation of the waiting
// task is delivered here, once, as `Cancelled`; a deadline that passes first gives `Timeout`.
// A waiter that was woken returns normally even when a cancellation arrived in the same
// turn of the loop: the cancellation then stays pending and is delivered at the next wait,
// so a wake-up (an item handed over, a lock granted) is never lost.
class Waiter {
 public:
  Waiter() = default;
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  Awaitable<void> wait(std::optional<std::chrono::steady_clock::time_point> deadline = {});
  void wake();
  bool woken() const { return woken_; }

 private:
  std::optional<asio::steady_timer> timer_;
  bool woken_ = false;
};

// Throws `Cancelled` if a cancellation is pending for the current task, and clears it.
// Every wait of the runtime starts with this check.
Awaitable<void> throw_if_cancel_pending();

// Waiters queued in FIFO order, as the queue, lock and semaphore keep them.
class WaitList {
 public:
  // Suspends the current task in the list until woken by notify_one/notify_all.
  // A cancelled or timed-out waiter leaves the list.
  Awaitable<void> wait(std::optional<std::chrono::steady_clock::time_point> deadline = {});
  bool notify_one();
  void notify_all();
  bool empty() const { return waiters_.empty(); }

 private:
  std::list<Waiter*> waiters_;
};

}  // namespace quarn::runtime
