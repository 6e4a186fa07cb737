#pragma once

#include <string>
#include <string_view>

namespace quarn::url {

// RFC 3986 section 5.2 (strict): the target of `reference` resolved against `base`. A reference
// with a scheme keeps it, one that is only a query or only a fragment keeps the base's path, and
// dot segments are removed from every path that is taken from the reference. Throws UrlError
// when either text cannot be split.
std::string resolve_reference(std::string_view base, std::string_view reference);

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view path);

}  // namespace quarn::url
