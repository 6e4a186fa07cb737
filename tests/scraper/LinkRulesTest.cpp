/*
 * Checks the link rules that judge a URL by its text alone, with tables of URLs and expected
 * answers. is_valid_internal_link brings the others' subject together: it compares hosts, rejects
 * the bare site root, applies exclude patterns and, on a wiki site, the Confluence exclusions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scraper/LinkRules.h"

using namespace quarn::scraper;

// The host is lower-cased, beyond ASCII too, and cut to two labels, with a port kept: X.A.B:5000
// gives a.b:5000. A host of one label comes back as written, capitals included. An IPv4 address is
// cut like a name, and a URL without a host gives an empty string.
TEST(LinkRules, base_domain_is_the_last_two_labels_of_the_host_part) {
  struct Case {
    std::string url, base_domain;
  };
  std::vector<Case> cases = {
      {"https://a.b.c/x", "b.c"},
      {"https://X.A.B:5000/", "a.b:5000"},
      {"http://10.1.2.3/", "2.3"},
      {"http://Intranet:5000/", "Intranet:5000"},
      {"https://user@Docs.Site.example/", "site.example"},
      {"https://Wiki.ÖBB.Example/", "öbb.example"},
      {"mailto:someone@site.example", ""},
      {"/relative/path", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(get_base_domain(c.url), c.base_domain) << c.url;
}

TEST(LinkRules, internal_links_follow_host_root_pattern_and_confluence_rules) {
  const std::string page = "https://docs.site.example/guide";
  struct Case {
    std::string link, base;
    std::vector<std::string> patterns;
    bool valid;
  };
  // A query doesn't turn the root into a page, and `#/` without a route after it doesn't either.
  // Hosts are compared exactly, so the base has to arrive in lower case for its own links to
  // match. The last entry is the counterpart to the wiki cases: the same edit action is accepted
  // when the base is no wiki.
  std::vector<Case> cases = {
      {"https://docs.site.example/guide/a", page, {}, true},
      {"", page, {}, false},
      {"#top", page, {}, false},
      // The site root is never a page of its own; a hash route on it is.
      {"https://docs.site.example/", page, {}, false},
      {"https://docs.site.example/?q=1", page, {}, false},
      {"https://docs.site.example/#/docs", page, {}, true},
      {"https://docs.site.example/#/", page, {}, false},
      {"https://docs.site.example/# /docs ?x=1", page, {}, true},
      // Another host of the same site, and a page received with an upper-case host.
      {"https://blog.site.example/a", page, {}, false},
      {"https://docs.site.example/a", "https://Docs.Site.example/guide", {}, false},
      // Exclude patterns are plain, case-sensitive substrings; '*' is an ordinary character.
      {"https://docs.site.example/private/a", page, {"/private/"}, false},
      {"https://docs.site.example/Private/a", page, {"/private/"}, true},
      {"https://docs.site.example/a/b", page, {"/a/*"}, true},
      // On a wiki site, actions are followed only for the three allowed ones.
      {"https://wiki.site.example/pages/editpage.action?id=1",
       "https://wiki.site.example/x",
       {},
       false},
      {"https://wiki.site.example/pages/viewpage.action?id=1",
       "https://wiki.site.example/x",
       {},
       true},
      {"https://wiki.site.example/display/~jane", "https://wiki.site.example/x", {}, false},
      {"https://docs.site.example/pages/editpage.action", page, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_internal_link(c.link, c.base, c.patterns), c.valid)
        << c.link << " on " << c.base;
  }
}

// The exclusion test looks at the link alone: a.action is excluded, while viewspace.action passes
// as one of the allowed actions.
TEST(LinkRules, confluence_detection_is_a_case_sensitive_substring_test) {
  EXPECT_TRUE(is_confluence_site("https://intranet.example/wiki/home"));
  EXPECT_TRUE(is_confluence_site("https://x.example/confluence/"));
  EXPECT_FALSE(is_confluence_site("https://x.example/Wiki/"));
  EXPECT_TRUE(is_confluence_excluded_link("https://x.example/plugins/a"));
  EXPECT_TRUE(is_confluence_excluded_link("https://x.example/a.action"));
  EXPECT_FALSE(is_confluence_excluded_link("https://x.example/pages/viewspace.action"));
  EXPECT_FALSE(is_confluence_excluded_link("https://x.example/a"));
}
