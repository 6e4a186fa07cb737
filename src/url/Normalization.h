#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn::url {

// The canonical text under which the crawl compares and records a URL, so that texts of one
// address that differ only in the host's letter case, a default port, trailing slashes or the
// order of the query parameters become one.
//
// A relative `href` (one without a host part) is first resolved against `base_url` when that is
// given and not empty; an `href` with a host part is never resolved, so it keeps its dot
// segments and, when scheme-relative, stays without a scheme. Touches no shared state. Throws
// UrlError only when a text cannot be split.
std::string normalize_url(std::string_view href,
                          std::optional<std::string_view> base_url = std::nullopt);

}  // namespace quarn::url
