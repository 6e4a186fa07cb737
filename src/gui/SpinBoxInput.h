#pragma once

#include <optional>
#include <string_view>

namespace quarn::gui {

// The text of a spin box read as a whole decimal integer: an optional sign, digits, and blanks
// at either end. Absent for anything else, the empty text included, and for values too large
// to hold.
std::optional<long long> read_whole_integer(std::string_view text);

// The key validator of the crawl-limit spin boxes: true when the text reads as a whole integer
// between 0 and `max_value`, both included.
bool on_validate_input(std::string_view text, int max_value);

}  // namespace quarn::gui
