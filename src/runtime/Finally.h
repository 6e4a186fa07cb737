#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/Awaitable.h"
#include "runtime/Errors.h"
#include "runtime/Task.h"

namespace quarn::runtime {

// Runs `body`, then `cleanup()` however the body ended, for clean-up that awaits (closing a
// page, a browser) and so cannot run in a handler or a destructor.
//
// The clean-up runs as a task of its own on `loop`, the caller's, that no cancellation reaches
// (a Stop cancels every task of the loop, and one that came during the clean-up would cut it
// short), so every wait in it needs a deadline of its own. It is waited out to its end, as
// `end_all` waits out its tasks: a cancellation that reaches the caller meanwhile is held.
// Then, in this order: the body's failure (its cancellation included) is rethrown; the
// clean-up's own failure is rethrown; a cancellation that came during the clean-up is handed
// back; otherwise the body's value is returned. `cleanup` is called once and must return
// Awaitable<void>; it is kept alive until its task has ended, so a lambda's captures stay
// valid.
template <typename T, typename Cleanup>
Awaitable<T> finally(EventLoop& loop, Awaitable<T> body, Cleanup cleanup) {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Value> value;
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
    } else {
      value.emplace(co_await std::move(body));
    }
  } catch (...) {
    failure = std::current_exception();
  }

  Task<void> ending = Task<void>::spawn(loop, cleanup(), Cancellable::No);
  std::exception_ptr late_cancellation;
  while (!ending.done()) {
    try {
      co_await ending.wait_finished();
    } catch (const Cancelled&) {
      late_cancellation = std::current_exception();
    }
  }

  if (failure) std::rethrow_exception(failure);
  if (std::exception_ptr cleanup_failure = ending.state()->error())
    std::rethrow_exception(cleanup_failure);
  if (late_cancellation) std::rethrow_exception(late_cancellation);
  if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

}  // namespace quarn::runtime
