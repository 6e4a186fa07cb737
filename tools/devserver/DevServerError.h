#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::devserver {

// The server cannot start as asked: a bad argument, an unreadable collections file, a port
// that cannot be bound.
class DevServerError : public Error {
 public:
  explicit DevServerError(const std::string& message) : Error(ErrorKind::Configuration, message) {}
};

}  // namespace quarn::devserver
