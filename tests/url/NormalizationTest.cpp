/*
 * Checks `normalize_url` with tables of hrefs, optional bases and expected texts. Most tables go
 * through `expect_all`, which calls `normalize` for each row, and that picks the call with or
 * without a base. The tests for unchanged, equal and failing texts run their own loops. Together
 * the rows pin down how the steps combine: joining with a base, lowering the host, dropping a
 * default port and trailing slashes, and sorting the query.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "url/Normalization.h"
#include "url/UrlError.h"

using quarn::url::normalize_url;
using quarn::url::UrlError;

namespace {

// The capitals, the default port and the final slash all vanish from expected results, so rows
// joined with this base also cover the base's own parts. The slash matters for joining: it makes
// `intro` a directory, so `about/` gives `/guide/intro/about`. Without it, `about` would replace
// `intro`.
constexpr const char* B = "https://Docs.Site.example:443/guide/intro/";

struct Case {
  std::string href;
  // Unset and empty differ: unset makes the call without a base, while an empty string is still
  // passed as one.
  std::optional<std::string> base;
  std::string normalized;
};

// Tests whether a base is present, not whether it has text, so a row with `""` reaches the call
// with two arguments.
std::string normalize(const Case& c) {
  if (c.base) return normalize_url(c.href, *c.base);
  return normalize_url(c.href);
}

// A mismatch doesn't stop the loop, so one run reports every wrong row, and the message tells
// which row it was. An exception from `normalize_url` does leave the loop, and the rows after it
// go unchecked.
void expect_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(normalize(c), c.normalized) << c.href << " against " << c.base.value_or("(none)");
  }
}

}  // namespace

// In `/?b=1&&a=2` the pieces are `b=1`, an empty one and `a=2`. The empty piece sorts first, hence
// the leading `&` in `?&a=2&b=1`.
TEST(NormalizeUrl, examples_table) {
  expect_all({
      {"/about", B, "https://docs.site.example/about"},
      {"about/", B, "https://docs.site.example/guide/intro/about"},
      {"../x?b=2&a=1#top", B, "https://docs.site.example/guide/x?a=1&b=2#top"},
      {"#/route?x=1", B, "https://docs.site.example/guide/intro#/route?x=1"},
      {"?q=1", B, "https://docs.site.example/guide/intro?q=1"},
      {"HTTP://Host.Site.example:80/A/B//", B, "http://host.site.example/A/B"},
      {"http://host.site.example:800/x", std::nullopt, "http://host.site.example:800/x"},
      {"https://host.site.example:5000/", std::nullopt, "https://host.site.example:5000/"},
      {"https://site.example", std::nullopt, "https://site.example/"},
      {"https://site.example/p?", std::nullopt, "https://site.example/p"},
      {"https://site.example/?b=1&&a=2", std::nullopt, "https://site.example/?&a=2&b=1"},
      {"HTTPS://Site.Example/Path/?B=2&a=1", std::nullopt, "https://site.example/Path?B=2&a=1"},
      // Every letter of the host is lowered, not only A-Z; bytes that are not UTF-8 stay.
      {"https://ÖBB.Example/Ä", std::nullopt, "https://öbb.example/Ä"},
      {"https://\xC3X\xFF.example/", std::nullopt, "https://\xC3x\xFF.example/"},
      {"https://site.example/a/../b/./c", std::nullopt, "https://site.example/a/../b/./c"},
      {"https://site.example/p;v=1/?q", std::nullopt, "https://site.example/p;v=1?q"},
      {"tel:123", B, "tel:123"},
  });
}

// Normalizing must be stable: a text already in normal form maps to itself, so it can be passed
// through again without changing.
TEST(NormalizeUrl, normalized_urls_with_a_host_part_come_back_unchanged) {
  const std::vector<std::string> urls = {
      "https://docs.site.example/guide/intro",
      "https://site.example/",
      "https://site.example/?&a=2&b=1",
      "https://site.example/Path?B=2&a=1#Top",
      "https://site.example/a/../b/./c",
      "https://site.example/p;v=1?q",
      "https://site.example/p;",
      "https://site.example/a;b",
      "http://host.site.example:800/x",
      "http://[fe80::1]:8080/x",
      "https://user:pw@site.example/x",
      "//cdn.site.example/a",
  };
  for (const auto& url : urls) {
    EXPECT_EQ(normalize_url(url), url);
    // With a host part in the URL the base must have no effect. If these were joined,
    // `/a/../b/./c` would shrink to `/b/c` and `//cdn.site.example/a` would gain the base's
    // scheme.
    EXPECT_EQ(normalize_url(url, B), url);
    EXPECT_EQ(normalize_url(url, "http://other.example/deep/path/"), url);
  }
}

// The forms differ only in the case of scheme and host, the default port and the number of
// trailing slashes.
TEST(NormalizeUrl, forms_of_one_address_give_one_text) {
  const std::vector<std::string> forms = {
      "https://site.example/docs",      "https://site.example/docs/",
      "https://SITE.example/docs//",    "https://site.example:443/docs",
      "HTTPS://Site.Example:443/docs/",
  };
  for (const auto& form : forms) {
    EXPECT_EQ(normalize_url(form), "https://site.example/docs") << form;
  }
  // The root is the exception to dropping trailing slashes: an empty path after a host becomes
  // `/`, and a lone `/` stays.
  EXPECT_EQ(normalize_url("https://site.example"), normalize_url("https://site.example/"));
}

// Pieces are cut at `&` only and compared as raw text, so `c=1;b=2` is one piece that sorts after
// `a=3`. A query of just `&` is two empty pieces, which join to `&` again.
TEST(NormalizeUrl, query_pieces_are_sorted_as_written) {
  expect_all({
      {"https://s.example/p?b=1&a=2", std::nullopt, "https://s.example/p?a=2&b=1"},
      {"https://s.example/p?a=2&b=1", std::nullopt, "https://s.example/p?a=2&b=1"},
      // Letter case is kept and sorts upper-case first; names differing in case stay apart.
      {"https://s.example/p?a=1&A=1", std::nullopt, "https://s.example/p?A=1&a=1"},
      {"https://s.example/p?Q=X", std::nullopt, "https://s.example/p?Q=X"},
      // Repeated pieces stay repeated; nothing is decoded or merged; ";" separates nothing.
      {"https://s.example/p?a=1&a=1", std::nullopt, "https://s.example/p?a=1&a=1"},
      {"https://s.example/p?b=%41&a=%42", std::nullopt, "https://s.example/p?a=%42&b=%41"},
      {"https://s.example/p?c=1;b=2&a=3", std::nullopt, "https://s.example/p?a=3&c=1;b=2"},
      {"https://s.example/p?&", std::nullopt, "https://s.example/p?&"},
  });
  EXPECT_NE(normalize_url("https://s.example/p?a=1"), normalize_url("https://s.example/p?A=1"));
}

// Slashes are trimmed from the path, not from the end of the whole text: `/page/#Sec/` loses the
// one before `#` and keeps the one in the fragment. An empty fragment drops its `#`.
TEST(NormalizeUrl, fragments_are_kept_and_make_different_urls) {
  expect_all({
      {"https://s.example/page#a", std::nullopt, "https://s.example/page#a"},
      {"https://s.example/page/#Sec/", std::nullopt, "https://s.example/page#Sec/"},
      {"https://s.example/page#", std::nullopt, "https://s.example/page"},
      {"#b", "https://s.example/page", "https://s.example/page#b"},
      {"#", "https://s.example/page?x=1", "https://s.example/page?x=1"},
  });
  EXPECT_NE(normalize_url("https://s.example/page#a"), normalize_url("https://s.example/page#b"));
}

// The port is compared as a whole and against its own scheme: 800 and 4430 stay although they
// begin with a default, and so does 443 under http. With no scheme, `//h.example:80/` has no
// default to drop.
TEST(NormalizeUrl, ports_other_than_the_schemes_default_are_kept) {
  expect_all({
      {"http://h.example:80/", std::nullopt, "http://h.example/"},
      {"https://h.example:443/", std::nullopt, "https://h.example/"},
      {"http://h.example:800/", std::nullopt, "http://h.example:800/"},
      {"http://h.example:8080/", std::nullopt, "http://h.example:8080/"},
      {"http://h.example:443/", std::nullopt, "http://h.example:443/"},
      {"https://h.example:80/", std::nullopt, "https://h.example:80/"},
      {"https://h.example:4430/", std::nullopt, "https://h.example:4430/"},
      {"ftp://h.example:80/", std::nullopt, "ftp://h.example:80/"},
      {"//h.example:80/", std::nullopt, "//h.example:80/"},
  });
}

// Lowering covers user name and password too, so `User:PW@` becomes `user:pw@`. Colons inside the
// brackets of an IPv6 address aren't taken for a port.
TEST(NormalizeUrl, host_part_is_lower_cased_as_one_text) {
  expect_all({
      {"http://[FE80::1]:80/A/", std::nullopt, "http://[fe80::1]/A"},
      {"http://[::1]:8080", std::nullopt, "http://[::1]:8080/"},
      {"HTTPS://User:PW@Site.Example:443/X", std::nullopt, "https://user:pw@site.example/X"},
      {"https://user@site.example:443", std::nullopt, "https://user@site.example/"},
  });
}

// Joining `./a/../b/` with `/x/y` first gives `/x/b/`, then the final slash goes. Surplus `..`
// segments stop at the root.
TEST(NormalizeUrl, only_references_without_a_host_part_are_joined) {
  expect_all({
      // Dot segments go only when joining.
      {"./a/../b/", "https://s.example/x/y", "https://s.example/x/b"},
      {"../../../..", "https://s.example/x/y", "https://s.example/"},
      // Scheme-relative references have a host part: never joined, no scheme taken.
      {"//cdn.site.example/a/", B, "//cdn.site.example/a"},
      {"//cdn.site.example/a/", std::nullopt, "//cdn.site.example/a"},
      {"//CDN.site.example/a/../b", B, "//cdn.site.example/a/../b"},
      // Texts without a host part keep their path when there is nothing to join with.
      {"about/", std::nullopt, "about"},
      {"about/", "", "about"},
      {"", std::nullopt, "/"},
      {"mailto:Someone@Site.example", B, "mailto:Someone@Site.example"},
      {"javascript:void(0)", B, "javascript:void(0)"},
      // An empty href is the base itself.
      {"", B, "https://docs.site.example/guide/intro"},
  });
}

// Slashes before the params belong to the path, so `/a/;x` becomes `/a;x`.
TEST(NormalizeUrl, params_are_carried_over) {
  expect_all({
      {"https://s.example/a/;x", std::nullopt, "https://s.example/a;x"},
      {"https://s.example/a;b/c;d=1?z", std::nullopt, "https://s.example/a;b/c;d=1?z"},
      {"g;x?y#s", "http://a/b/c/d;p?q", "http://a/b/c/g;x?y#s"},
      // Params come only from the last segment, which here is empty; the slashes go afterwards.
      {"https://s.example/a/;x/", std::nullopt, "https://s.example/a/;x"},
  });
}

TEST(NormalizeUrl, fails_only_on_texts_that_cannot_be_split) {
  // The expected text is left empty because a throwing row never compares it. The first two rows
  // fail on the href's unpaired bracket, the third on the base, which `page` needs for joining.
  const std::vector<Case> cases = {
      {"http://[::1/x", std::nullopt, ""},
      {"http://::1]/x", B, ""},
      {"page", "http://[bad/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(normalize(c), UrlError) << c.href;
  }
  // A base is split only when it is needed.
  EXPECT_EQ(normalize_url("https://s.example/", "http://[bad/"), "https://s.example/");
}
