#pragma once

#include <string>
#include <string_view>

namespace quarn::url {

// Decodes every "%XX" escape and reads the resulting bytes as UTF-8: each maximal subpart of an
// ill-formed sequence becomes one U+FFFD, as Unicode recommends, so the result is always valid
// UTF-8. A "%" that does not start an escape stays as it is. Never throws for any input.
std::string percent_decode(std::string_view text);

}  // namespace quarn::url
