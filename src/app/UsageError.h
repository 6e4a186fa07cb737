#pragma once

#include <stdexcept>
#include <string>

namespace quarn::app {

// A command line that cannot be run as given: the command prints the message and its usage
// and exits with status 2.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quarn::app
