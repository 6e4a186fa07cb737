#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::browser {

// Chromium copies a page's strings into its messages as UTF-16 escapes, so a lone surrogate
// that a script put into the page arrives as `\ud800` without its partner, which a strict JSON
// reader refuses. Returns `text` with every such escape replaced by `\ufffd` (the replacement
// character); paired surrogates and everything else are kept byte for byte.
std::string replace_lone_surrogates(std::string_view text);

// The id of a reply that cannot be read as a whole, when it can still be told: the browser
// writes a reply's id first, as `{"id":123,`.
std::optional<int64_t> reply_id_of(std::string_view text);

}  // namespace quarn::browser
