#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::portal {

// A collections listing the service answered with, but in a shape that cannot be used.
class ListingError : public Error {
 public:
  explicit ListingError(const std::string& message) : Error(ErrorKind::Input, message) {}
};

}  // namespace quarn::portal
