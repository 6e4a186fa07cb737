#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::app {

// A command line that cannot be run as given: the command prints the message and its usage
// and exits with status 2.
class UsageError : public Error {
 public:
  explicit UsageError(const std::string& message) : Error(ErrorKind::Usage, message) {}
};

}  // namespace quarn::app
