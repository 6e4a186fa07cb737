#pragma once

#include <stdexcept>
#include <string>

namespace quarn::service {

// The service endpoints cannot be used as configured (an environment value over its cap, or an
// API base without TLS).
class EndpointError : public std::runtime_error {
 public:
  explicit EndpointError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quarn::service
