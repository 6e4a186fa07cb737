#pragma once

#include <string>
#include <string_view>

namespace quarn::url {

// True for a fragment that names a route of a single-page application ("#/docs/x", "#!/x"):
// such a fragment selects another document, a plain one ("#section") only a place in the same.
bool is_route_fragment(std::string_view fragment);

// `url` without a plain fragment: the address the browser is sent to. A route fragment stays;
// so does everything else of the text, letter for letter. The fragment starts at the first
// "#", since a URL cannot hold that character anywhere else unescaped.
std::string without_plain_fragment(std::string_view url);

// The text under which a crawl counts a URL as one document: its normalised text without a
// plain fragment. Two links that differ only in the section they point at are one visit.
// Throws UrlError when the text cannot be split, as normalize_url does.
std::string visit_identity(std::string_view url);

}  // namespace quarn::url
