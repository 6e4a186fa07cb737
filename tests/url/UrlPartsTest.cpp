/*
 * Pins how split_url cuts a text into scheme, host, path, params, query and fragment, and how
 * assemble_url joins them again. Tables of texts are compared with hand-built parts or sent
 * through both functions, and the presence flags are checked separately because a bare delimiter
 * has to survive the round trip. The last tests cover the refusals, unbalanced host brackets and
 * overlong texts, down to the wording of the error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/UrlError.h"
#include "url/UrlParts.h"

using quarn::url::assemble_url;
using quarn::url::split_url;
using quarn::url::UrlError;
using quarn::url::UrlParts;

namespace {

// Each flag follows from its text being non-empty, so this helper cannot describe a component that
// is present but empty. Texts such as "/p;" need their flags checked directly.
UrlParts parts(std::string scheme, std::string host, std::string path, std::string params,
               std::string query, std::string fragment) {
  UrlParts p;
  p.scheme = scheme;
  p.host = host;
  p.path = path;
  p.params = params;
  p.query = query;
  p.fragment = fragment;
  p.has_scheme = !scheme.empty();
  p.has_authority = !host.empty();
  p.has_params = !params.empty();
  p.has_query = !query.empty();
  p.has_fragment = !fragment.empty();
  return p;
}

}  // namespace

TEST(SplitUrl, splits_into_components) {
  struct Case {
    std::string text;
    UrlParts expected;
  };
  // Only the scheme is lower-cased; user info, port and letter case stay in the host as written.
  // Params start at the first ";" of the last segment, so "b;v=1;w" gives "v=1;w". In
  // "site.example:8080/x" the text before the colon qualifies as a scheme, which leaves "8080/x"
  // as the path.
  const std::vector<Case> cases = {
      {"HTTPS://User:Pw@Host.example:8443/A/b;v=1;w?Q=1&b#Frag",
       parts("https", "User:Pw@Host.example:8443", "/A/b", "v=1;w", "Q=1&b", "Frag")},
      {"http://[FE80::1]:80/x", parts("http", "[FE80::1]:80", "/x", "", "", "")},
      {"//cdn.site.example/a/", parts("", "cdn.site.example", "/a/", "", "", "")},
      {"../x?b=2#top", parts("", "", "../x", "", "b=2", "top")},
      {"tel:123", parts("tel", "", "123", "", "", "")},
      {"#/route?x=1", parts("", "", "", "", "", "/route?x=1")},
      // Only the last segment's params are set aside.
      {"/p;v=1/q", parts("", "", "/p;v=1/q", "", "", "")},
      {"/p;v=1/", parts("", "", "/p;v=1/", "", "", "")},
      // A colon after the first "/" does not make a scheme.
      {"a/b:c", parts("", "", "a/b:c", "", "", "")},
      {"a?b:c", parts("", "", "a", "", "b:c", "")},
      {"site.example:8080/x", parts("site.example", "", "8080/x", "", "", "")},
      {"", parts("", "", "", "", "", "")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_url(c.text), c.expected) << c.text;
  }
}

TEST(SplitUrl, tells_empty_components_from_absent_ones) {
  // The "//", "?" and "#" are each followed by nothing, so three components are present and empty,
  // and no ";" means no params.
  const UrlParts p = split_url("file://?#");
  EXPECT_TRUE(p.has_scheme);
  EXPECT_TRUE(p.has_authority);
  EXPECT_TRUE(p.host.empty());
  EXPECT_TRUE(p.has_query);
  EXPECT_TRUE(p.has_fragment);
  EXPECT_FALSE(p.has_params);

  const UrlParts q = split_url("/p;");
  EXPECT_TRUE(q.has_params);
  EXPECT_EQ(q.path, "/p");
}

TEST(SplitUrl, assembling_gives_the_text_back_with_the_scheme_lower_cased) {
  // These schemes are already lower case, so the text must come back exactly. "?" and "" both have
  // an empty query, and only has_query lets assembling tell them apart.
  const std::vector<std::string> texts = {"https://u@h:1/a/b;p;q?x&y#f",
                                          "//h",
                                          "///x",
                                          "file://?#",
                                          "/p;",
                                          "?",
                                          "#",
                                          "",
                                          "a:",
                                          "a:b:c",
                                          "http://[::1]/",
                                          "mailto:someone@site.example",
                                          ";x",
                                          "./g;x=1/../y"};
  for (const auto& text : texts) {
    EXPECT_EQ(assemble_url(split_url(text)), text);
  }
  EXPECT_EQ(assemble_url(split_url("HTTP://Host/")), "http://Host/");
}

TEST(SplitUrl, rejects_unbalanced_brackets_in_the_host_part) {
  // Each text is paired with the host part the message must quote. "][" and "[[::1]]" hold as many
  // opening as closing brackets and are still refused, so counting them would not be enough.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://[::1/x", "[::1"},      {"http://::1]/x", "::1]"}, {"http://][/", "]["},
      {"http://[[::1]]/", "[[::1]]"}, {"//[a]b[", "[a]b["},
  };
  for (const auto& [text, host] : cases) {
    try {
      split_url(text);
      // Reached only when split_url returned normally; it records the failure and the loop goes on
      // with the next text.
      ADD_FAILURE() << "no error for " << text;
    } catch (const UrlError& e) {
      EXPECT_EQ(std::string(e.what()), "Unbalanced \"[\" or \"]\" in host part: " + host);
    }
  }
}

TEST(SplitUrl, brackets_outside_the_host_part_are_ordinary_characters) {
  // The host ends at the first "/", so it is just "h"; the brackets fall into the path "/[x", the
  // query "a]=1" and the fragment "]".
  EXPECT_EQ(split_url("http://h/[x?a]=1#]").path, "/[x");
}

TEST(SplitUrl, rejects_texts_over_the_length_cap) {
  const std::string longest = "http://h/" + std::string(quarn::url::kMaxUrlLength - 9, 'a');
  EXPECT_EQ(split_url(longest).path.size(), quarn::url::kMaxUrlLength - 8);
  try {
    // One character more is the smallest text that must be refused.
    split_url(longest + "a");
    ADD_FAILURE() << "no error";
  } catch (const UrlError& e) {
    EXPECT_STREQ(e.what(), "URL longer than 2097152 characters");
  }
}
