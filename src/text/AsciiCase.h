#pragma once

#include <string>
#include <string_view>

namespace quarn::text {

// Lower-cases A-Z only, whatever the process locale: tag names, schemes, header values, settings
// and the like, never page text. Every other byte, UTF-8 sequences included, stays as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text);

}  // namespace quarn::text
