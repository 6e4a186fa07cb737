#include "runtime/EventLoop.h"

#include <boost/asio/post.hpp>
#include <stdexcept>

#include "runtime/Task.h"

namespace quarn::runtime {

// ---- LoopHandle ----

LoopHandle::LoopHandle() : shared_(std::make_shared<Shared>()) {}

bool LoopHandle::post(std::function<void()> call) const {
  std::lock_guard lock(shared_->mutex);
  if (shared_->closed) return false;
  if (!shared_->loop) {
    shared_->early_calls.push_back(std::move(call));
    return true;
  }
  asio::post(shared_->loop->context(), std::move(call));
  return true;
}

bool LoopHandle::cancel_all_tasks() const {
  std::weak_ptr<Shared> weak = shared_;
  return post([weak] {
    auto shared = weak.lock();
    if (!shared) return;
    EventLoop* loop = nullptr;
    {
      std::lock_guard lock(shared->mutex);
      loop = shared->loop;
    }
    // Runs on the loop's own thread, so the loop cannot close underneath.
    if (loop) loop->cancel_all_tasks();
  });
}

bool LoopHandle::closed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->closed;
}

// ---- TaskStateBase ----

void TaskStateBase::cancel() {
  if (finished_ || cancel_requested_ || cancellable_ == Cancellable::No) return;
  cancel_requested_ = true;
  // Before the body starts, the task's entry checks the request itself.
  if (started_) signal_.emit(asio::cancellation_type::terminal);
}

Awaitable<void> TaskStateBase::wait_finished() {
  while (!finished_) co_await finish_waiters_.wait();
}

void TaskStateBase::finish(std::exception_ptr error, bool cancelled) {
  finished_ = true;
  error_ = std::move(error);
  cancelled_ = cancelled;
  finish_waiters_.notify_all();
  if (loop_) loop_->unregister_task(this);
}

// ---- EventLoop ----

EventLoop::EventLoop(LoopHandle handle) : handle_(std::move(handle)) {
  std::vector<std::function<void()>> early;
  {
    std::lock_guard lock(handle_.shared_->mutex);
    if (handle_.shared_->loop || handle_.shared_->closed)
      throw std::logic_error("a loop handle serves one loop");
    handle_.shared_->loop = this;
    early.swap(handle_.shared_->early_calls);
  }
  for (auto& call : early) asio::post(context_, std::move(call));
}

EventLoop::~EventLoop() {
  std::lock_guard lock(handle_.shared_->mutex);
  handle_.shared_->loop = nullptr;
  handle_.shared_->closed = true;
}

void EventLoop::register_task(std::shared_ptr<TaskStateBase> task) {
  tasks_.insert(std::move(task));
}

void EventLoop::unregister_task(TaskStateBase* task) {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->get() == task) {
      // The task's coroutine holds its own reference until it returns.
      tasks_.erase(it);
      return;
    }
  }
}

void EventLoop::cancel_all_tasks(const TaskStateBase* except) {
  // Cancelling may finish tasks and so change the registry: work on a copy.
  std::vector<std::shared_ptr<TaskStateBase>> tasks(tasks_.begin(), tasks_.end());
  for (auto& task : tasks) {
    if (task.get() != except) task->cancel();
  }
}

void EventLoop::run_until_complete(Awaitable<void> main) {
  // A loop may run several main tasks one after another (tests share a browser this way).
  context_.restart();
  auto task = Task<void>::spawn(*this, std::move(main));
  while (!task.done() && context_.run_one() > 0) {
  }
  cancel_all_tasks();
  while (!tasks_.empty() && context_.run_one() > 0) {
  }
  if (!task.done()) throw std::logic_error("the loop ran out of work before its main task ended");
  if (auto error = task.state()->error()) std::rethrow_exception(error);
}

}  // namespace quarn::runtime
