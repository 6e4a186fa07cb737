#pragma once

#include <string>
#include <string_view>

namespace quarn::text {

// Removes white space at both ends: ASCII white space (space, tab, the line and form breaks,
// and the four separator controls 0x1C-0x1F) and the Unicode space characters that pages put
// around link texts (next line, no-break space, the typographic spaces, line and paragraph
// separators, ideographic space). Text in between is kept byte for byte.
std::string trim(std::string_view text);

// Folds each run of ASCII white space (space, tab, line and form breaks) into one space and
// drops it at both ends, as a browser collapses a title's or a paragraph's white space.
std::string fold_white_space(std::string_view text);

}  // namespace quarn::text
