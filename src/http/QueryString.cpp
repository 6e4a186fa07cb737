/*
 * Percent-encodes name/value pairs, joins them into one query and splices that into a URL found by
 * searching for '#' and '?'; the URL's existing text is left as it stands.
 */
#include "http/QueryString.h"

namespace quarn::http {

std::string QueryString::append_to(std::string url, const NameValueList& parameters) {
  if (parameters.empty()) return url;
  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += '&';
    query += percent_encode(name);
    query += '=';
    query += percent_encode(value);
  }
  // A '?' behind the '#' is part of the fragment, not a query: "/p#a?b" with x=1 becomes
  // "/p?x=1#a?b".
  std::string::size_type fragment = url.find('#');
  std::string::size_type end = fragment == std::string::npos ? url.size() : fragment;
  std::string::size_type question = url.find('?');
  bool has_query = question != std::string::npos && question < end;
  // A bare trailing "?" needs no separator: "/p?" with x=1 gives "/p?x=1", while "/p?a=2" gives
  // "/p?a=2&x=1".
  if (has_query && end > question + 1) {
    query.insert(0, "&");
  } else if (!has_query) {
    query.insert(0, "?");
  }
  url.insert(end, query);
  return url;
}

std::string QueryString::percent_encode(std::string_view text) {
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    // Unsigned, because a negative char would index outside hex_digits after the shift.
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                      byte == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += hex_digits[byte >> 4];
      encoded += hex_digits[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace quarn::http
