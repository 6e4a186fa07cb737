#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::upload {

// The service endpoints cannot be used as configured (an environment value over its cap).
class EndpointError : public Error {
 public:
  explicit EndpointError(const std::string& message) : Error(ErrorKind::Configuration, message) {}
};

// An upload was asked of an uploader whose scope is not open.
class UploaderClosed : public Error {
 public:
  UploaderClosed() : Error(ErrorKind::Internal, "the uploader is not open") {}
};

}  // namespace quarn::upload
