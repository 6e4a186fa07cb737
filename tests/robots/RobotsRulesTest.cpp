/*
 * Robots.txt texts are parsed into RobotsRules and the verdicts on URLs are checked, from whole
 * files down to single patterns. Parsing picks the groups that name our robot, or else the star
 * group, and stores their patterns in a normal form. A URL's path is compared in a matching form,
 * and the longest matching pattern decides, with Allow winning a tie. Further tests pin down the
 * edges: escapes, line endings, the size cap and where a group ends.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "robots/RobotsRules.h"

using quarn::robots::RobotsRule;
using quarn::robots::RobotsRules;

namespace {

// Two groups, ours and everybody's, with wildcards, "$", an Allow inside a Disallow and rules
// that no group owns.
constexpr const char* kSite = R"(# comments and rules before any group are ignored
Disallow: /everything
Sitemap: https://site.test/sitemap-index.xml

User-agent: *
Disallow: /

User-agent: Quarn-Indexer/2.1
User-agent: otherbot
Disallow: /private/
Allow: /private/open/
Disallow: /*.pdf$
Disallow: /search?*q=
Disallow: /tmp
Allow: /tmp
Disallow: /fish*.php
this line does not parse
Crawl-delay: 1.5
sitemap: https://site.test/other.xml.gz
)";

// A robots.txt over the size cap whose line `last` starts `kept` bytes before the cap; a line
// after it is beyond the cap whatever.
std::string cut_at_cap(const std::string& head, const std::string& last, size_t kept) {
  // The filler is one comment line of room - 1 marks plus its line break, so `last` begins exactly
  // `kept` bytes before the cap. The head must end in a line break, or the marks would join its
  // last line, and head and kept together must fit under the cap, since size_t wraps around below
  // zero.
  const size_t room = quarn::robots::kMaxRobotsBytes - head.size() - kept;
  return head + std::string(room - 1, '#') + "\n" + last + "Disallow: /late\n";
}

}  // namespace

TEST(RobotsRules, the_longest_matching_rule_of_our_group_decides) {
  const RobotsRules rules = RobotsRules::parse(kSite);
  struct Case {
    const char* url;
    bool allowed;
    const char* rule;  // the deciding rule, or "" for none
  };
  // The longer pattern wins: /private/open/ (14 characters) beats /private/ (9). A "*" also runs
  // across slashes, and a pattern without "$" need not reach the end, so /fish*.php covers
  // /fishheads/catfish.php?id=1. That /page is allowed shows that the star group's "Disallow: /"
  // is not applied to us.
  const std::vector<Case> cases = {
      {"https://site.test/", true, ""},
      {"https://site.test", true, ""},
      {"https://site.test/page", true, ""},
      {"https://site.test/private/", false, "Disallow: /private/"},
      {"https://site.test/private/x.html", false, "Disallow: /private/"},
      {"https://site.test/private/open/x.html", true, "Allow: /private/open/"},
      {"https://site.test/private", true, ""},
      {"https://site.test/docs/a.pdf", false, "Disallow: /*.pdf$"},
      {"https://site.test/docs/a.pdf?download=1", true, ""},
      {"https://site.test/docs/a.pdfx", true, ""},
      {"https://site.test/search?lang=en&q=robots", false, "Disallow: /search?*q="},
      {"https://site.test/search?lang=en", true, ""},
      {"https://site.test/tmp/file", true, "Allow: /tmp"},  // a tie goes to Allow
      {"https://site.test/fish.php", false, "Disallow: /fish*.php"},
      {"https://site.test/fishheads/catfish.php?id=1", false, "Disallow: /fish*.php"},
      {"https://site.test/Fish.PHP", true, ""},  // paths are case-sensitive
      {"https://site.test/robots.txt", true, ""},
      {"/private/y", false, "Disallow: /private/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto verdict = rules.verdict(c.url);
    EXPECT_EQ(verdict.allowed, c.allowed);
    EXPECT_EQ(verdict.rule ? verdict.rule->describe() : std::string(), c.rule);
  }
  EXPECT_EQ(rules.crawl_delay(), 1.5);
  // Sitemap lines belong to no group: one stands before the first group and one inside ours, and
  // both are listed in file order.
  EXPECT_EQ(rules.sitemaps(), (std::vector<std::string>{"https://site.test/sitemap-index.xml",
                                                        "https://site.test/other.xml.gz"}));
}

TEST(RobotsRules, another_robot_takes_the_star_group) {
  // No group names this robot, so the star group's "Disallow: /" applies. The robots.txt address
  // stays open even so, and our group's crawl delay does not carry over.
  const RobotsRules rules = RobotsRules::parse(kSite, "someone-else");
  EXPECT_FALSE(rules.allows("https://site.test/page"));
  EXPECT_TRUE(rules.allows("https://site.test/robots.txt"));
  EXPECT_EQ(rules.crawl_delay(), std::nullopt);
}

TEST(RobotsRules, groups_naming_the_same_robot_are_merged_and_the_star_group_is_then_unused) {
  // Names are compared without regard to case, so the first and third groups count as one. The
  // star group is a fallback and not an addition, which is why /b stays open.
  const RobotsRules rules = RobotsRules::parse(
      "User-agent: quarn-indexer\nDisallow: /a\n\nUser-agent: *\nDisallow: /b\n\n"
      "User-agent: QUARN-INDEXER\nDisallow: /c\n");
  EXPECT_FALSE(rules.allows("/a"));
  EXPECT_TRUE(rules.allows("/b"));
  EXPECT_FALSE(rules.allows("/c"));
}

TEST(RobotsRules, no_file_or_an_empty_one_allows_everything) {
  // An empty Disallow closes nothing, and the lone Allow belongs to no group; a path that no rule
  // matches is allowed.
  for (const char* text : {"", "User-agent: *\nDisallow:\n", "garbage\n\x01\x02", "Allow: /"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(RobotsRules::parse(text).allows("/any/path?x=1"));
  }
  EXPECT_TRUE(RobotsRules::allow_all().allows("/x"));
  EXPECT_FALSE(RobotsRules::disallow_all().allows("/x"));
  EXPECT_FALSE(RobotsRules::disallow_all().allows("/"));
  EXPECT_EQ(RobotsRules::disallow_all().verdict("/x").rule, (RobotsRule{false, "/"}));
}

TEST(RobotsRules, line_endings_comments_and_key_case_are_as_the_format_allows) {
  // The text starts with a byte order mark and uses three kinds of line break: CRLF, a lone CR and
  // LF. If the lone CR did not end its line, "disallow:/c" would be part of the comment and /c
  // would be open.
  const RobotsRules rules =
      RobotsRules::parse("\xEF\xBB\xBFuser-AGENT: *\r\nDISALLOW : /a # not /b\rdisallow:/c\n");
  EXPECT_FALSE(rules.allows("/a"));
  EXPECT_TRUE(rules.allows("/b"));
  EXPECT_FALSE(rules.allows("/c"));
}

TEST(RobotsRules, escapes_of_unreserved_characters_match_the_characters_and_no_others_do) {
  struct Case {
    const char* rule;
    const char* url;
    bool disallowed;
  };
  const std::vector<Case> cases = {
      // An escaped letter, digit, "-", ".", "_" or "~" is the character itself, either way round.
      {"/~user/", "https://site.test/%7Euser/page", true},
      {"/%7Euser/", "https://site.test/~user/page", true},
      {"/%7euser/", "https://site.test/~user/page", true},
      {"/foo/bar/%62%61%7A", "https://site.test/foo/bar/baz", true},
      {"/foo/bar/baz", "https://site.test/foo/bar/%62%61%7A", true},
      {"/search?q=%7E", "https://site.test/search?q=~", true},
      // A UTF-8 character matches its escaped form, either way round, hex digits in any case.
      {"/foo/bar/\xE3\x83\x84", "https://site.test/foo/bar/%E3%83%84", true},
      {"/foo/bar/%E3%83%84", "https://site.test/foo/bar/\xE3\x83\x84", true},
      {"/foo/bar/%e3%83%84", "https://site.test/foo/bar/%E3%83%84", true},
      // An escaped "/" is not a "/".
      {"/a%2Fb", "https://site.test/a/b", false},
      {"/a/b", "https://site.test/a%2Fb", false},
      {"/a%2fb", "https://site.test/a%2Fb", true},
      // An escaped "*" or "$" in a rule is the character, not a wildcard or the end.
      {"/path/file-with-a-%2A.html", "https://site.test/path/file-with-a-*.html", true},
      {"/path/file-with-a-%2A.html", "https://site.test/path/file-with-a-%2a.html", true},
      {"/path/file-with-a-%2A.html", "https://site.test/path/file-with-a-b.html", false},
      {"/path/foo-%24", "https://site.test/path/foo-$", true},
      {"/path/foo-%24", "https://site.test/path/foo-$x", true},
      {"/path/foo-%24", "https://site.test/path/foo-", false},
      // A "*", and a "$" at the end, keep their meaning; a "$" before the end is the character.
      {"/path/file-*.html", "https://site.test/path/file-with-a-b.html", true},
      {"/path/foo-$", "https://site.test/path/foo-", true},
      {"/path/foo-$", "https://site.test/path/foo-$", false},
      {"/a$b", "https://site.test/a$b", true},
      {"/a$b", "https://site.test/a%24b", true},
      // A "%" that starts no escape is one.
      {"/100%", "https://site.test/100%25", true},
      {"/100%25", "https://site.test/100%", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + c.url);
    auto rules = RobotsRules::parse(std::string("User-agent: *\nDisallow: ") + c.rule + "\n");
    EXPECT_EQ(!rules.allows(c.url), c.disallowed);
  }
}

TEST(RobotsRules, paths_and_patterns_are_matched_in_one_form) {
  struct Case {
    const char* text;
    const char* path;     // matching_form
    const char* pattern;  // pattern_form
  };
  // In a path, "*" and "$" are ordinary characters and become %2A and %24; in a pattern "*" stays,
  // and so does a "$" at the very end. One that is already escaped stays escaped in both forms, so
  // a literal star is not taken for a wildcard.
  const std::vector<Case> cases = {
      {"/%7euser/%41%2d%2E%5F", "/~user/A-._", "/~user/A-._"},
      {"/%2f%3a%e3%83%84", "/%2F%3A%E3%83%84", "/%2F%3A%E3%83%84"},
      {"/caf\xC3\xA9 x", "/caf%C3%A9%20x", "/caf%C3%A9%20x"},
      {"/a*b$", "/a%2Ab%24", "/a*b$"},
      {"/a$b*", "/a%24b%2A", "/a%24b*"},
      {"/%2A%24", "/%2A%24", "/%2A%24"},
      {"/50%/%zz/%4", "/50%25/%25zz/%254", "/50%25/%25zz/%254"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RobotsRules::matching_form(c.text), c.path);
    EXPECT_EQ(RobotsRules::pattern_form(c.text), c.pattern);
  }
  // The parsed rule holds the pattern form, not the text as written.
  EXPECT_EQ(RobotsRules::parse("User-agent: *\nDisallow: /%7Euser/\n").rules(),
            (std::vector<RobotsRule>{{false, "/~user/"}}));
}

TEST(RobotsRules, wildcard_patterns_match_as_globs_anchored_at_the_start) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  // A pattern is a prefix unless it ends in "$", and "*" may match nothing, as in /a** against /a.
  // /a*b*c fails on /a-c-b because no c follows the b.
  const std::vector<Case> cases = {
      {"/", "/", true},
      {"/*", "/anything", true},
      {"/a$", "/a", true},
      {"/a$", "/ab", false},
      {"*.php$", "/x.php", true},
      {"/*.php$", "/x.php?y", false},
      {"/a*b*c", "/a-b-c", true},
      {"/a*b*c", "/a-c-b", false},
      {"/a**", "/a", true},
      {"/x", "/y/x", false},
      {"$", "", true},
      {"/$", "/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
    EXPECT_EQ(RobotsRules::pattern_matches(c.pattern, c.path), c.matches);
  }
}

TEST(RobotsRules, only_the_first_500_kib_are_read_and_a_bad_crawl_delay_is_none) {
  std::string text = "User-agent: *\nDisallow: /early\nCrawl-delay: soon\n";
  // The marks alone are as long as the cap, so this comment line runs past it and the rule after
  // it lies wholly outside.
  text += std::string(quarn::robots::kMaxRobotsBytes, '#');
  text += "\nDisallow: /late\n";
  const RobotsRules rules = RobotsRules::parse(text);
  EXPECT_FALSE(rules.allows("/early"));
  EXPECT_TRUE(rules.allows("/late"));
  EXPECT_EQ(rules.crawl_delay(), std::nullopt);
}

TEST(RobotsRules, a_line_the_size_cap_cuts_is_not_read) {
  const std::string head = "User-agent: *\nDisallow: /closed/\n";
  struct Case {
    const char* last;
    size_t kept;  // of `last`, before the cap
    const char* url;
    bool allowed;
  };
  // The cuts are chosen by count: 12 bytes end at "/p", which would close /public, and 15 bytes of
  // the Allow line end at "/closed/", which would tie with the Disallow and win. The
  // /private-area/x rule is 25 bytes long, so at 25 its line break is the first thing cut off, and
  // at 26 with CRLF the cap falls between CR and LF.
  const std::vector<Case> cases = {
      // Read in part, these would be "Disallow: /p" and "Allow: /closed/".
      {"Disallow: /private-area/x\n", 12, "/public", true},
      {"Disallow: /private-area/x\n", 12, "/private-area/x", true},
      {"Allow: /closed/open/\n", 15, "/closed/x", false},
      // Whole lines up to the cap are read, whatever their line break.
      {"Disallow: /private-area/x\n", 25, "/private-area/x", false},
      {"Disallow: /private-area/x\n", 26, "/private-area/x", false},
      {"Disallow: /private-area/x\r\n", 25, "/private-area/x", false},
      {"Disallow: /private-area/x\r\n", 26, "/private-area/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.last) + std::to_string(c.kept));
    const std::string text = cut_at_cap(head, c.last, c.kept);
    // A text that fits under the cap would not be cut, and the case would prove nothing.
    ASSERT_GT(text.size(), quarn::robots::kMaxRobotsBytes);
    const RobotsRules rules = RobotsRules::parse(text);
    EXPECT_EQ(rules.allows(c.url), c.allowed);
    EXPECT_FALSE(rules.allows("/closed/y"));
    EXPECT_TRUE(rules.allows("/late"));
  }

  // A file that is not cut keeps its last line, though no line break ends it.
  std::string whole = "User-agent: *\nDisallow: /private-area/x";
  EXPECT_FALSE(RobotsRules::parse(whole).allows("/private-area/x"));
  // The padding goes in front as a comment line, so the rule without a line break finishes on the
  // last byte allowed. A text of exactly the cap is not cut, and its last line counts as whole.
  whole.insert(0, std::string(quarn::robots::kMaxRobotsBytes - whole.size() - 1, '#') + "\n");
  ASSERT_EQ(whole.size(), quarn::robots::kMaxRobotsBytes);
  EXPECT_FALSE(RobotsRules::parse(whole).allows("/private-area/x"));
}

TEST(RobotsRules, only_allow_and_disallow_lines_end_the_user_agent_lines_of_a_group) {
  struct Case {
    const char* text;
    bool allowed;  // "/x" for us
    std::optional<double> crawl_delay;
  };
  // User-agent lines share one group even when Crawl-delay, Sitemap or Host stands between them,
  // so in the first case "Disallow: /" closes /x for us as well as for everybody else. Once a rule
  // has come between, values stay with their own group: our delay is 2, not the 5 of otherbot.
  const std::vector<Case> cases = {
      {"User-agent: quarn-indexer\nCrawl-delay: 5\nUser-agent: *\nDisallow: /\n", false, 5},
      {"User-agent: quarn-indexer\nSitemap: https://site.test/s.xml\nUser-agent: *\n"
       "Disallow: /\n",
       false, std::nullopt},
      {"User-agent: *\nHost: site.test\nUser-agent: Quarn-Indexer/2.1\nDisallow: /\n", false,
       std::nullopt},
      {"User-agent: otherbot\n\n# ours too\nUser-agent: quarn-indexer\nDisallow: /\n", false,
       std::nullopt},
      // A rule ends them: the next User-agent line starts another group.
      {"User-agent: quarn-indexer\nDisallow: /y\nUser-agent: *\nDisallow: /\n", true, std::nullopt},
      {"User-agent: otherbot\nDisallow: /\nCrawl-delay: 5\nUser-agent: quarn-indexer\n"
       "Allow: /\nCrawl-delay: 2\n",
       true, 2},
      // The product token is the name before any version; a longer name is another robot's.
      {"User-agent: quarn-indexer-beta\nCrawl-delay: 5\nDisallow: /\nUser-agent: *\nAllow: /\n",
       true, std::nullopt},
      {"User-agent: QUARN-INDEXER/3 (+https://site.test)\nDisallow: /x\nUser-agent: *\n"
       "Allow: /\n",
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RobotsRules rules = RobotsRules::parse(c.text);
    EXPECT_EQ(rules.allows("/x"), c.allowed);
    EXPECT_EQ(rules.crawl_delay(), c.crawl_delay);
  }
}
