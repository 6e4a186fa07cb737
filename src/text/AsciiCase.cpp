/*
 * Lower-cases a copy of the text byte by byte with the header's single-character overload, so the
 * length never changes.
 */
#include "text/AsciiCase.h"

namespace quarn::text {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

}  // namespace quarn::text
