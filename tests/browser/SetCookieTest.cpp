/*
 * Runs single Set-Cookie lines through cookie_change and compares the DevTools command it returns,
 * method and parameters, with a table. A line that names no cookie must give no command at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "browser/SetCookie.h"

using quarn::browser::cookie_change;

namespace {

// The clock is passed in, so expiry times are exact: Max-Age=60 gives 1700000060, and it wins over
// the 1970 Expires beside it.
constexpr double kNow = 1'700'000'000;  // 2023-11-14
const std::string kUrl = "https://site.example/docs/page";

}  // namespace

// What each Set-Cookie line asks of the cookie store: the attributes carried over, a cookie
// already expired deleted, and lines that name no cookie ignored.
TEST(SetCookie, each_line_becomes_the_change_the_browser_would_make) {
  struct Case {
    const char* line;
    const char* method;  // empty: ignored
    nlohmann::json params;
  };
  // Malformed attributes are dropped but the cookie is kept, as with Path=relative. Deletions
  // carry no value.
  const Case cases[] = {
      {"session=abc", "Network.setCookie", {{"name", "session"}, {"value", "abc"}, {"url", kUrl}}},
      {" id = 42 ; Path=/docs; Domain=.site.example; Secure; HttpOnly; SameSite=lax",
       "Network.setCookie",
       {{"name", "id"},
        {"value", "42"},
        {"url", kUrl},
        {"path", "/docs"},
        {"domain", ".site.example"},
        {"secure", true},
        {"httpOnly", true},
        {"sameSite", "Lax"}}},
      {"t=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
       "Network.setCookie",
       {{"name", "t"}, {"value", "1"}, {"url", kUrl}, {"expires", kNow + 60}}},
      {"t=1; Expires=Wed, 21 Oct 2099 07:28:00 GMT",
       "Network.setCookie",
       {{"name", "t"}, {"value", "1"}, {"url", kUrl}, {"expires", 4096250880.0}}},
      {"t=; Max-Age=0; Path=/",
       "Network.deleteCookies",
       {{"name", "t"}, {"url", kUrl}, {"path", "/"}}},
      {"t=gone; Expires=Thu, 01-Jan-1970 00:00:00 GMT",
       "Network.deleteCookies",
       {{"name", "t"}, {"url", kUrl}}},
      {"t=1; Path=relative; SameSite=odd; Max-Age=soon",
       "Network.setCookie",
       {{"name", "t"}, {"value", "1"}, {"url", kUrl}}},
      {"no pair here", "", nullptr},
      {"=value", "", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto change = cookie_change(kUrl, c.line, kNow);
    // Ignored lines stop here, so their null params are never compared.
    if (std::string(c.method).empty()) {
      EXPECT_FALSE(change);
      continue;
    }
    // Ends the test before an empty result could be dereferenced below.
    ASSERT_TRUE(change);
    EXPECT_EQ(change->method, c.method);
    // JSON objects compare by content, so an extra parameter fails too, while the order of keys
    // does not matter.
    EXPECT_EQ(change->params, c.params);
  }
}
