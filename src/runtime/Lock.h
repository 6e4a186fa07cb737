#pragma once

#include <cstddef>

#include "runtime/Awaitable.h"
#include "runtime/Waiter.h"

namespace quarn::runtime {

// A counting semaphore for the tasks of one loop.
class Semaphore {
 public:
  explicit Semaphore(size_t count) : count_(count) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  Awaitable<void> acquire();
  void release();
  size_t available() const { return count_; }

  // Releases on scope exit.
  class Guard {
   public:
    explicit Guard(Semaphore* semaphore) : semaphore_(semaphore) {}
    Guard(Guard&& other) noexcept : semaphore_(other.semaphore_) { other.semaphore_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (semaphore_) semaphore_->release();
    }

   private:
    Semaphore* semaphore_;
  };
  Awaitable<Guard> scoped();

 private:
  size_t count_;
  WaitList waiters_;
};

// A mutual-exclusion lock for the tasks of one loop: a semaphore of one.
class Lock {
 public:
  Lock() = default;
  Awaitable<void> acquire() { return semaphore_.acquire(); }
  void release() { semaphore_.release(); }
  bool locked() const { return semaphore_.available() == 0; }
  Awaitable<Semaphore::Guard> scoped() { return semaphore_.scoped(); }

 private:
  Semaphore semaphore_{1};
};

}  // namespace quarn::runtime
