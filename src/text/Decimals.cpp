#include "text/Decimals.h"

#include <cstdio>

namespace quarn::text {

std::string two_decimals(double value) {
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%.2f", value);
  if (length < 0) return {};
  if (static_cast<size_t>(length) < sizeof buffer) return buffer;
  // Only a value of more than 60 digits gets here; it is written whole rather than cut.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.2f", value);
  text.pop_back();
  return text;
}

}  // namespace quarn::text
