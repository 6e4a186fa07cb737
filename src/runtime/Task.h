#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "runtime/Awaitable.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "runtime/Waiter.h"

namespace quarn::runtime {

// Whether cancellation reaches a task: its own cancel() and the loop's cancel_all_tasks.
// Cancellable::No is for clean-up that must run to its end whatever is stopped meanwhile
// (runtime::finally's); every wait in it then needs a deadline of its own.
enum class Cancellable { Yes, No };

// What a loop needs to know of any task, whatever its result type.
class TaskStateBase {
 public:
  virtual ~TaskStateBase() = default;

  // Requests cancellation. The first request is delivered at the task's current (or next)
  // wait as `Cancelled`; later requests change nothing. A finished task ignores it, and so
  // does one started with Cancellable::No.
  void cancel();

  bool finished() const { return finished_; }
  bool cancelled() const { return cancelled_; }
  std::exception_ptr error() const { return error_; }

  // Waits until the task has ended, however it ended. Cancelling the waiting task
  // interrupts only the wait, not the task waited for.
  Awaitable<void> wait_finished();

 protected:
  template <typename T>
  friend class Task;

  void mark_started() { started_ = true; }
  bool cancel_requested() const { return cancel_requested_; }
  void finish(std::exception_ptr error, bool cancelled);

  EventLoop* loop_ = nullptr;
  asio::cancellation_signal signal_;
  Cancellable cancellable_ = Cancellable::Yes;

 private:
  bool started_ = false;
  bool cancel_requested_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
  WaitList finish_waiters_;
};

template <typename T>
class TaskState : public TaskStateBase {
 public:
  std::optional<T> value;
};

template <>
class TaskState<void> : public TaskStateBase {};

// A coroutine running on a loop, with asyncio-like cancellation. Copies share the task.
template <typename T = void>
class Task {
 public:
  Task() = default;

  // Starts `body` on `loop`. The body begins running at the loop's next turn.
  static Task spawn(EventLoop& loop, Awaitable<T> body,
                    Cancellable cancellable = Cancellable::Yes) {
    Task task;
    task.state_ = std::make_shared<TaskState<T>>();
    task.state_->loop_ = &loop;
    task.state_->cancellable_ = cancellable;
    loop.register_task(task.state_);
    asio::co_spawn(loop.context(), run(task.state_, std::move(body)),
                   asio::bind_cancellation_slot(task.state_->signal_.slot(), asio::detached));
    return task;
  }

  void cancel() {
    if (state_) state_->cancel();
  }
  bool valid() const { return state_ != nullptr; }
  bool done() const { return state_ && state_->finished(); }
  bool cancelled() const { return state_ && state_->cancelled(); }

  // Waits for the task and returns its result, or rethrows its failure (`Cancelled` when it
  // was cancelled).
  Awaitable<T> join() {
    auto state = state_;
    co_await state->wait_finished();
    if (state->error()) std::rethrow_exception(state->error());
    if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
  }

  // Waits for the end of the task and ignores how it ended.
  Awaitable<void> wait_finished() {
    auto state = state_;
    co_await state->wait_finished();
  }

  std::shared_ptr<TaskStateBase> state() const { return state_; }

 private:
  static Awaitable<void> run(std::shared_ptr<TaskState<T>> state, Awaitable<T> body) {
    // Cancellation is delivered by the runtime's own waits, once; Asio's habit of failing
    // every later co_await of a cancelled coroutine would break clean-up code that awaits.
    co_await asio::this_coro::throw_if_cancelled(false);
    // Like asyncio, a new task starts at the loop's next turn, not inside spawn().
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    state->mark_started();
    std::exception_ptr error;
    bool cancelled = false;
    try {
      if (state->cancel_requested()) throw Cancelled();
      if constexpr (std::is_void_v<T>) {
        co_await std::move(body);
      } else {
        state->value.emplace(co_await std::move(body));
      }
    } catch (const Cancelled&) {
      cancelled = true;
      error = std::current_exception();
    } catch (...) {
      error = std::current_exception();
    }
    state->finish(error, cancelled);
  }

  std::shared_ptr<TaskState<T>> state_;
};

template <typename T>
Task<T> spawn(EventLoop& loop, Awaitable<T> body) {
  return Task<T>::spawn(loop, std::move(body));
}

// Cancels `tasks` and waits until every one of them has ended. A cancellation of the waiting
// task meanwhile does not cut the wait short, since the tasks' clean-up may still use what the
// waiter owns: it is returned instead, for the caller to pass on after its own final steps.
inline Awaitable<std::exception_ptr> end_all(std::vector<Task<void>>& tasks) {
  for (auto& task : tasks) task.cancel();
  std::exception_ptr cancellation;
  for (auto& task : tasks) {
    while (!task.done()) {
      try {
        co_await task.wait_finished();
      } catch (const Cancelled&) {
        cancellation = std::current_exception();
      }
    }
  }
  co_return cancellation;
}

}  // namespace quarn::runtime
