#include "text/Decimals.h"

#include <charconv>

namespace quarn::text {

// std::to_chars, unlike printf, ignores the C locale: Qt sets the person's locale at start-up,
// and a report must read "1.50", never "1,50".
std::string two_decimals(double value) {
  // The largest double has 309 digits before the point.
  char buffer[400];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (error != std::errc()) return {};
  return std::string(buffer, end);
}

}  // namespace quarn::text
