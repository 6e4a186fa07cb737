#pragma once

#include <stdexcept>
#include <string>

namespace quarn::devserver {

// The server cannot start as asked: a bad argument, an unreadable collections file, a port
// that cannot be bound.
class DevServerError : public std::runtime_error {
 public:
  explicit DevServerError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quarn::devserver
