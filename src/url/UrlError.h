#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::url {

// The one failure of this layer: a text that cannot be split into URL components.
class UrlError : public Error {
 public:
  explicit UrlError(const std::string& message) : Error(ErrorKind::Input, message) {}
};

}  // namespace quarn::url
