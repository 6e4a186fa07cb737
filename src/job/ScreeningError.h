#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::job {

// A failure of the machine's name resolution or interface enumeration other than a name that
// does not resolve: screening reports its text and refuses the URL.
class ScreeningError : public Error {
 public:
  explicit ScreeningError(const std::string& message) : Error(ErrorKind::Network, message) {}
};

}  // namespace quarn::job
