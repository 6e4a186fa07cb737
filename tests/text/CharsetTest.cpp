/*
 * Checks the choice of a page's charset and the decoding of bytes into UTF-8 as plain string
 * functions, without a browser or a server. The first test walks the sources by rank: byte order
 * mark, header, meta tag, then a guess from the bytes. The second feeds the labels found that way,
 * and some bad input, to the decoder.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/Charset.h"

using namespace quarn::text;

// Where a served page's charset comes from, in the browser's order, and the labels the web
// reads as windows-1252.
TEST(Charset, a_page_charset_is_found_as_a_browser_finds_it) {
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"header", "text/html; charset=UTF-8", "<p>x</p>", "utf-8"},
      {"quoted header", "text/html; Charset=\"Shift_JIS\"", "", "shift_jis"},
      {"latin-1 reads as windows-1252", "text/html; charset=ISO-8859-1", "", "windows-1252"},
      {"ASCII reads as windows-1252", "text/html; charset=us-ascii", "", "windows-1252"},
      {"byte order mark over the header", "text/html; charset=iso-8859-1", "\xEF\xBB\xBFx",
       "utf-8"},
      {"meta charset", "text/html", "<head><META CHARSET='koi8-r'></head>", "koi8-r"},
      {"meta http-equiv", "text/html",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-15\">",
       "iso-8859-15"},
      {"header over meta", "text/html; charset=utf-8", "<meta charset=\"koi8-r\">", "utf-8"},
      {"meta past 1024 bytes is not read", "text/html",
       std::string(1100, ' ') + "<meta charset=\"koi8-r\">", "utf-8"},
      {"none, valid UTF-8", "text/html", "<p>caf\xc3\xa9</p>", "utf-8"},
      {"none, not UTF-8", "text/html", "<p>caf\xe9</p>", "windows-1252"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_charset(c.content_type, c.body), c.expected) << c.name;
}

TEST(Charset, bytes_are_decoded_to_utf8_or_refused) {
  // 0x93 and 0x94 are curly quotes in windows-1252 but control characters in ISO-8859-1, so this
  // also tells the two apart.
  EXPECT_EQ(to_utf8("caf\xe9 \x93q\x94", "windows-1252"), "caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d");
  EXPECT_EQ(to_utf8("\xEF\xBB\xBFok", "utf-8"), "ok");
  EXPECT_EQ(to_utf8("\xf0\xd2", "koi8-r"), "\xd0\x9f\xd1\x80");  // two Cyrillic letters
  // 0xC3 opens a two-byte sequence and "(" cannot continue it: the whole text is refused, not
  // patched.
  EXPECT_EQ(to_utf8("bad \xc3(", "utf-8"), std::nullopt);
  EXPECT_EQ(to_utf8("x", "no-such-charset"), std::nullopt);
  // Only the last byte grows, from one to two: 200000 + 2.
  EXPECT_EQ(to_utf8(std::string(200000, 'a') + "\xe9", "windows-1252")->size(), 200002u);
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // an overlong '/'
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));      // cut short
  EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80 \xe2\x82\xac"));
}
