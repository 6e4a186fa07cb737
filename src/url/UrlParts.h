#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::url {

// Longest URL text this layer accepts: the browser refuses longer URLs anyway, and the cap keeps
// every operation here bounded whatever a page's links contain.
inline constexpr size_t kMaxUrlLength = 2 * 1024 * 1024;

// The components of a URL text as RFC 3986 (Appendix B) splits it, with the params of the last
// path segment set aside. The `has_*` flags tell an empty component from an absent one, so that
// assemble_url gives back the split text exactly (apart from the scheme's letter case).
struct UrlParts {
  std::string scheme;  // lower-cased
  std::string host;    // the authority, "userinfo@host:port" as one text, unchanged
  std::string path;    // without the params
  std::string params;  // after the first ';' of the last path segment, without the ';'
  std::string query;
  std::string fragment;
  bool has_scheme = false;
  bool has_authority = false;
  bool has_params = false;
  bool has_query = false;
  bool has_fragment = false;

  // The path as RFC 3986 sees it, params included.
  std::string full_path() const;

  bool operator==(const UrlParts&) const = default;
};

// Splits `text` into its components. Throws UrlError when the host part has an unbalanced
// "[" or "]", or when the text is longer than kMaxUrlLength.
UrlParts split_url(std::string_view text);

// The text of `parts`: the inverse of split_url.
std::string assemble_url(const UrlParts& parts);

}  // namespace quarn::url
