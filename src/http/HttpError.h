#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::http {

// Every failure of a request that produced no HTTP answer: the request could not be built,
// the name did not resolve, the connection or TLS verification failed, the time limit ran
// out, or the answer was too large or broken. An answer with any status is not an error.
class HttpError : public Error {
 public:
  explicit HttpError(const std::string& message) : Error(ErrorKind::Network, message) {}
};

// An answer whose body passed the client's cap: the transfer was abandoned there, so a caller
// can tell a document too large to take from one that never came.
class BodyTooLarge : public HttpError {
 public:
  using HttpError::HttpError;
};

}  // namespace quarn::http
