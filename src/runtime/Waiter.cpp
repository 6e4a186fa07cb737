/*
 * Suspends a task on a timer that wake() cancels, while WaitList queues such waiters and wakes
 * them from the front.
 */
#include "runtime/Waiter.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/Errors.h"

namespace quarn::runtime {

Awaitable<void> throw_if_cancel_pending() {
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    co_await asio::this_coro::reset_cancellation_state();
    throw Cancelled();
  }
}

Awaitable<void> Waiter::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  co_await throw_if_cancel_pending();
  if (woken_) co_return;
  auto executor = co_await asio::this_coro::executor;
  timer_.emplace(executor);
  if (deadline) {
    timer_->expires_at(*deadline);
  } else {
    // Without a deadline the timer is set to the farthest time point, so in practice only an abort
    // ends the wait.
    timer_->expires_at(asio::steady_timer::time_point::max());
  }
  boost::system::error_code ec;
  co_await timer_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  timer_.reset();
  // wake() and a task cancellation both abort the timer with an error, so woken_ is tested first
  // to tell them apart; a clear ec after that means the deadline passed.
  if (woken_) co_return;
  if (!ec) throw Timeout();
  // Aborted without a wake-up: the task was cancelled. Clear the cancellation so that
  // clean-up code can await again.
  co_await asio::this_coro::reset_cancellation_state();
  throw Cancelled();
}

void Waiter::wake() {
  if (woken_) return;
  woken_ = true;
  if (timer_) timer_->cancel();
}

Awaitable<void> WaitList::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  // The waiter lives in this coroutine's frame while the list holds a bare pointer to it, so its
  // entry must be gone before the frame ends.
  Waiter waiter;
  auto position = waiters_.insert(waiters_.end(), &waiter);
  try {
    co_await waiter.wait(deadline);
  } catch (...) {
    // A woken waiter has already been taken off the list by the notifier.
    if (!waiter.woken()) waiters_.erase(position);
    throw;
  }
}

bool WaitList::notify_one() {
  if (waiters_.empty()) return false;
  Waiter* waiter = waiters_.front();
  waiters_.pop_front();
  waiter->wake();
  return true;
}

void WaitList::notify_all() {
  while (notify_one()) {
  }
}

}  // namespace quarn::runtime
