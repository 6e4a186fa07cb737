#pragma once

#include <stdexcept>
#include <string>

namespace quarn::runtime {

// Delivered once, at the wait a task is suspended in, when the task is cancelled.
// Clean-up code that catches it (or runs in destructors) may await normally afterwards.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// A wait with a deadline ran out.
class Timeout : public std::runtime_error {
 public:
  explicit Timeout(const std::string& what = "timed out") : std::runtime_error(what) {}
};

// put_nowait on a full queue.
class QueueFull : public std::runtime_error {
 public:
  QueueFull() : std::runtime_error("queue is full") {}
};

// get_nowait on an empty queue.
class QueueEmpty : public std::runtime_error {
 public:
  QueueEmpty() : std::runtime_error("queue is empty") {}
};

}  // namespace quarn::runtime
