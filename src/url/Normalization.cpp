/*
 * Turns a link into one comparable text: the URL is split, resolved against the base when it has
 * no host, rewritten component by component on a local UrlParts and joined again.
 */
#include "url/Normalization.h"

#include <algorithm>
#include <vector>

#include "url/HostCase.h"
#include "url/ReferenceResolution.h"
#include "url/UrlParts.h"

namespace quarn::url {

namespace {

void remove_default_port(UrlParts& parts) {
  std::string_view port;
  if (parts.scheme == "http") {
    port = ":80";
  } else if (parts.scheme == "https") {
    port = ":443";
  } else {
    return;
  }
  // The colon is part of the match: under https "a.example:443" loses its port, while
  // "a.example:8443" keeps it.
  if (parts.host.ends_with(port)) parts.host.resize(parts.host.size() - port.size());
}

// Sorted by byte value, which for UTF-8 is code point order: upper-case names before lower-case
// ones. Pieces are compared as they are written, neither decoded nor merged.
std::string sort_query(std::string_view query) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Empty pieces are kept and sort first: "b=2&&a=1" becomes "&a=1&b=2".
  while (true) {
    const size_t amp = query.find('&', start);
    pieces.push_back(query.substr(start, amp == std::string_view::npos ? amp : amp - start));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  std::sort(pieces.begin(), pieces.end());
  std::string sorted;
  sorted.reserve(query.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) sorted += '&';
    sorted += pieces[i];
  }
  return sorted;
}

}  // namespace

std::string normalize_url(std::string_view href, std::optional<std::string_view> base_url) {
  UrlParts parts = split_url(href);
  if (base_url && !base_url->empty() && parts.host.empty()) {
    parts = split_url(resolve_reference(*base_url, href));
  }

  parts.host = lower_host(parts.host);

  // "/docs//" becomes "/docs"; a path of slashes alone is emptied here and set to "/" below.
  const size_t last_kept = parts.path.find_last_not_of('/');
  parts.path.erase(last_kept == std::string::npos ? 0 : last_kept + 1);
  if (parts.path.empty()) parts.path.push_back('/');

  remove_default_port(parts);

  // A bare "?" is dropped, as is a bare "#" below.
  parts.has_query = !parts.query.empty();
  if (parts.has_query) parts.query = sort_query(parts.query);

  parts.has_fragment = !parts.fragment.empty();

  return assemble_url(parts);
}

}  // namespace quarn::url
