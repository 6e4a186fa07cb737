/*
 * Checks how QueryString adds encoded pairs to a URL and which bytes it escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/QueryString.h"

using quarn::http::NameValueList;
using quarn::http::QueryString;

TEST(QueryString, appends_pairs_in_order_after_any_existing_query) {
  struct Case {
    std::string url;
    NameValueList parameters;
    std::string expected;
  };
  // The separator depends on what the URL already has: "?" when there is no query, "&" after an
  // existing one, nothing after a bare "?". A fragment stays last, and an empty value still gives
  // "a=".
  const Case cases[] = {
      {"https://h/list", {}, "https://h/list"},
      {"https://h/list", {{"b", "2"}, {"a", "1"}, {"b", "3"}}, "https://h/list?b=2&a=1&b=3"},
      {"https://h/upload?option=FILE_CHECKSUM",
       {{"a", "1"}},
       "https://h/upload?option=FILE_CHECKSUM&a=1"},
      {"https://h/list?", {{"a", "1"}}, "https://h/list?a=1"},
      {"https://h/list#top", {{"a", "1"}}, "https://h/list?a=1#top"},
      {"https://h/list?x=y#top", {{"a", ""}}, "https://h/list?x=y&a=#top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(QueryString::append_to(c.url, c.parameters), c.expected);
  }
}

TEST(QueryString, encodes_every_byte_that_could_change_the_meaning_of_the_query) {
  EXPECT_EQ(QueryString::percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(QueryString::percent_encode("a b&c=d+e#f%g/h?i"), "a%20b%26c%3Dd%2Be%23f%25g%2Fh%3Fi");
  EXPECT_EQ(QueryString::percent_encode("caf\xC3\xA9"), "caf%C3%A9");
  // The explicit length keeps the NUL in the string. 0xFF checks that a byte above 0x7F gives
  // exactly two hex digits, even where char is signed.
  EXPECT_EQ(QueryString::percent_encode(std::string("\0\xFF", 2)), "%00%FF");
}
