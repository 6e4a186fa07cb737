#pragma once

#include <stdexcept>
#include <string>

namespace quarn::job {

// A failure of the machine's name resolution or interface enumeration other than a name that
// does not resolve: screening reports its text and refuses the URL.
class ScreeningError : public std::runtime_error {
 public:
  explicit ScreeningError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quarn::job
