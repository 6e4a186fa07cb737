#pragma once

#include <string>
#include <string_view>

namespace quarn::scraper {

// Removes white space at both ends: ASCII white space and the Unicode space characters
// (no-break space, the typographic spaces, line and paragraph separators, ideographic space)
// that pages put around link texts.
std::string strip_whitespace(std::string_view text);

// Lower-cases ASCII letters only: host names and settings, never page text.
std::string ascii_lower(std::string_view text);

}  // namespace quarn::scraper
