/*
 * Reduces a URL to the document it names: the text is normalised first, then its fragment is cut
 * unless it starts with "/" or "!".
 */
#include "url/VisitIdentity.h"

#include "url/Normalization.h"

namespace quarn::url {

bool is_route_fragment(std::string_view fragment) {
  return !fragment.empty() && (fragment.front() == '/' || fragment.front() == '!');
}

std::string without_plain_fragment(std::string_view url) {
  const size_t hash = url.find('#');
  // A bare "#" has an empty fragment and is cut.
  if (hash == std::string_view::npos || is_route_fragment(url.substr(hash + 1)))
    return std::string(url);
  return std::string(url.substr(0, hash));
}

std::string visit_identity(std::string_view url) {
  return without_plain_fragment(normalize_url(url));
}

}  // namespace quarn::url
