#pragma once

#include <stdexcept>
#include <string>

namespace quarn::url {

// The one failure of this layer: a text that cannot be split into URL components.
class UrlError : public std::runtime_error {
 public:
  explicit UrlError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quarn::url
