#pragma once

#include <string>
#include <string_view>

#include "http/NameValueList.h"

namespace quarn::http {

// Builds the query part of a request URL from ordered name/value pairs.
class QueryString {
 public:
  // Appends the pairs, percent-encoded and in the given order, to `url`: after its existing
  // query when it has one, before its fragment when it has one.
  static std::string append_to(std::string url, const NameValueList& parameters);

  // Keeps RFC 3986's unreserved characters and writes every other byte as %XX, so that no
  // value can break out of its pair ("&", "=", "+", "#" included).
  static std::string percent_encode(std::string_view text);
};

}  // namespace quarn::http
