#pragma once

#include <stdexcept>
#include <string>

namespace quarn::upload {

// The service endpoints cannot be used as configured (an environment value over its cap).
class EndpointError : public std::runtime_error {
 public:
  explicit EndpointError(const std::string& message) : std::runtime_error(message) {}
};

// An upload was asked of an uploader whose scope is not open.
class UploaderClosed : public std::logic_error {
 public:
  UploaderClosed() : std::logic_error("the uploader is not open") {}
};

}  // namespace quarn::upload
