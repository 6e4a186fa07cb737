#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::service {

// The service endpoints cannot be used as configured (an environment value over its cap, or an
// API base without TLS).
class EndpointError : public Error {
 public:
  explicit EndpointError(const std::string& message) : Error(ErrorKind::Configuration, message) {}
};

}  // namespace quarn::service
