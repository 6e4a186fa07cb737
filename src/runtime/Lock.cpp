/*
 * Keeps a count of free permits; a woken waiter rechecks it, since another task may have acquired
 * first.
 */
#include "runtime/Lock.h"

namespace quarn::runtime {

Awaitable<void> Semaphore::acquire() {
  while (count_ == 0) co_await waiters_.wait();
  --count_;
}

void Semaphore::release() {
  ++count_;
  waiters_.notify_one();
}

Awaitable<Semaphore::Guard> Semaphore::scoped() {
  co_await acquire();
  co_return Guard(this);
}

}  // namespace quarn::runtime
