#pragma once

#include <exception>
#include <string>

#include "error/Error.h"

namespace quarn::runtime {

// Delivered once, at the wait a task is suspended in, when the task is cancelled.
// Clean-up code that catches it (or runs in destructors) may await normally afterwards.
// Not a quarn::Error: a boundary that catches the system's failures lets it pass.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// A wait with a deadline ran out.
class Timeout : public Error {
 public:
  explicit Timeout(const std::string& what = "timed out") : Error(ErrorKind::Timeout, what) {}
};

// put_nowait on a full queue.
class QueueFull : public Error {
 public:
  QueueFull() : Error(ErrorKind::Internal, "queue is full") {}
};

// get_nowait on an empty queue.
class QueueEmpty : public Error {
 public:
  QueueEmpty() : Error(ErrorKind::Internal, "queue is empty") {}
};

}  // namespace quarn::runtime
