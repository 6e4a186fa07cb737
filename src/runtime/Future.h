#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "runtime/Awaitable.h"
#include "runtime/Waiter.h"

namespace quarn::runtime {

// A one-shot result that callback-style code (a pipe reader, a curl transfer) completes and
// tasks of the same loop await.
template <typename T>
class Future {
 public:
  bool ready() const { return value_.has_value() || error_ != nullptr; }

  void set_value(T value) {
    if (ready()) return;
    value_.emplace(std::move(value));
    waiters_.notify_all();
  }

  void set_exception(std::exception_ptr error) {
    if (ready()) return;
    error_ = std::move(error);
    waiters_.notify_all();
  }

  // Waits for the result; throws Timeout when `deadline` passes first.
  Awaitable<T> get(std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
    while (!ready()) co_await waiters_.wait(deadline);
    if (error_) std::rethrow_exception(error_);
    co_return *value_;
  }
  // Waits like get() and hands the value over instead of copying it: for a result that has
  // exactly one task waiting for it and may be large.
  Awaitable<T> take(std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
    while (!ready()) co_await waiters_.wait(deadline);
    if (error_) std::rethrow_exception(error_);
    co_return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  std::exception_ptr error_;
  WaitList waiters_;
};

}  // namespace quarn::runtime
