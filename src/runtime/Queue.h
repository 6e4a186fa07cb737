#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <stdexcept>

#include "runtime/Awaitable.h"
#include "runtime/Errors.h"
#include "runtime/Waiter.h"

namespace quarn::runtime {

// A FIFO queue for the tasks of one loop, with an optional capacity and task-done/join
// accounting: join() waits until every item ever put has been marked done.
template <typename T>
class Queue {
 public:
  // A capacity of 0 means unbounded.
  explicit Queue(size_t capacity = 0) : capacity_(capacity) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool full() const { return capacity_ > 0 && items_.size() >= capacity_; }
  size_t capacity() const { return capacity_; }
  size_t unfinished_tasks() const { return unfinished_; }

  // Waits while the queue is full.
  Awaitable<void> put(T item) {
    while (full()) co_await putters_.wait();
    push(std::move(item));
  }

  // Puts without waiting; throws QueueFull when there is no room.
  void put_nowait(T item) {
    if (full()) throw QueueFull();
    push(std::move(item));
  }

  // Waits while the queue is empty.
  Awaitable<T> get() {
    while (items_.empty()) co_await getters_.wait();
    co_return pop();
  }

  // Takes without waiting; throws QueueEmpty when there is nothing.
  T get_nowait() {
    if (items_.empty()) throw QueueEmpty();
    return pop();
  }

  // Marks one item taken earlier as handled.
  void task_done() {
    if (unfinished_ == 0)
      throw std::logic_error("task_done() called more often than items were put");
    if (--unfinished_ == 0) joiners_.notify_all();
  }

  // Waits until every item put so far has been marked done.
  Awaitable<void> join() {
    while (unfinished_ > 0) co_await joiners_.wait();
  }

 private:
  void push(T item) {
    items_.push_back(std::move(item));
    ++unfinished_;
    getters_.notify_one();
  }

  T pop() {
    T item = std::move(items_.front());
    items_.pop_front();
    putters_.notify_one();
    return item;
  }

  size_t capacity_;
  size_t unfinished_ = 0;
  std::deque<T> items_;
  WaitList getters_;
  WaitList putters_;
  WaitList joiners_;
};

}  // namespace quarn::runtime
