/*
 * Takes a URL text apart from left to right, with `rest` shrinking as scheme, authority, path,
 * query and fragment are cut off its front, and puts it together again. The params are cut from
 * the path last. The flags set while splitting decide which separators assemble_url writes, so a
 * bare "?" survives the round trip.
 */
#include "url/UrlParts.h"

#include "text/AsciiCase.h"
#include "url/UrlError.h"

namespace quarn::url {

namespace {

// Brackets enclose an IP literal: each "[" must be closed before the next one opens, and no "]"
// may come without one.
bool brackets_balanced(std::string_view host) {
  // "[::1]:80" passes; "[[", "]a[" and "[a" do not.
  bool open = false;
  for (char c : host) {
    if (c == '[') {
      if (open) return false;
      open = true;
    } else if (c == ']') {
      if (!open) return false;
      open = false;
    }
  }
  return !open;
}

// Keeps error messages short whatever the input.
std::string excerpt(std::string_view text) {
  constexpr size_t kMaxShown = 100;
  if (text.size() <= kMaxShown) return std::string(text);
  return std::string(text.substr(0, kMaxShown)) + "...";
}

}  // namespace

std::string UrlParts::full_path() const {
  if (!has_params) return path;
  return path + ";" + params;
}

UrlParts split_url(std::string_view text) {
  if (text.size() > kMaxUrlLength) {
    throw UrlError("URL longer than " + std::to_string(kMaxUrlLength) + " characters");
  }
  UrlParts parts;
  std::string_view rest = text;

  // ^(([^:/?#]+):)?
  const size_t scheme_end = rest.find_first_of(":/?#");
  // The first delimiter decides: "/a:b" has no scheme, but "example.com:80" splits into scheme
  // "example.com" and path "80".
  if (scheme_end != std::string_view::npos && scheme_end > 0 && rest[scheme_end] == ':') {
    parts.has_scheme = true;
    parts.scheme = text::ascii_lower(rest.substr(0, scheme_end));
    rest.remove_prefix(scheme_end + 1);
  }

  // (//([^/?#]*))?
  if (rest.starts_with("//")) {
    // Starts at 2 to step over the "//" itself; "//h/p" gives host "h".
    const size_t host_end = rest.find_first_of("/?#", 2);
    const std::string_view host =
        rest.substr(2, host_end == std::string_view::npos ? std::string_view::npos : host_end - 2);
    if (!brackets_balanced(host)) {
      throw UrlError("Unbalanced \"[\" or \"]\" in host part: " + excerpt(host));
    }
    parts.has_authority = true;
    parts.host = std::string(host);
    rest.remove_prefix(2 + host.size());
  }

  // ([^?#]*)
  const size_t path_end = rest.find_first_of("?#");
  std::string_view path = rest.substr(0, path_end);
  rest.remove_prefix(path.size());

  // (\?([^#]*))?(#(.*))?
  if (rest.starts_with('?')) {
    // Just "#" ends the query, so a second "?" belongs to it.
    const size_t query_end = rest.find('#');
    parts.has_query = true;
    parts.query = std::string(rest.substr(
        1, query_end == std::string_view::npos ? std::string_view::npos : query_end - 1));
    rest.remove_prefix(1 + parts.query.size());
  }
  if (rest.starts_with('#')) {
    parts.has_fragment = true;
    parts.fragment = std::string(rest.substr(1));
  }

  const size_t last_segment = path.rfind('/');
  // Looks in the last segment alone: "/a;x/b;y;z" gives path "/a;x/b" and params "y;z".
  const size_t params_start =
      path.find(';', last_segment == std::string_view::npos ? 0 : last_segment + 1);
  if (params_start != std::string_view::npos) {
    parts.has_params = true;
    parts.params = std::string(path.substr(params_start + 1));
    path = path.substr(0, params_start);
  }
  parts.path = std::string(path);
  return parts;
}

std::string assemble_url(const UrlParts& parts) {
  std::string text;
  // The 6 covers the separators: ":", "//", ";", "?" and "#".
  text.reserve(parts.scheme.size() + parts.host.size() + parts.path.size() + parts.params.size() +
               parts.query.size() + parts.fragment.size() + 6);
  if (parts.has_scheme) text += parts.scheme + ":";
  if (parts.has_authority) text += "//" + parts.host;
  text += parts.path;
  if (parts.has_params) text += ";" + parts.params;
  if (parts.has_query) text += "?" + parts.query;
  if (parts.has_fragment) text += "#" + parts.fragment;
  return text;
}

}  // namespace quarn::url
