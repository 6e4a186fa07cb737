#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/VisitIdentity.h"

using quarn::url::visit_identity;
using quarn::url::without_plain_fragment;

namespace {

struct Case {
  std::string url;
  std::string identity;  // what the registry compares
  std::string loaded;    // what the browser is sent to
};

TEST(VisitIdentity, a_plain_fragment_is_one_document_a_route_another) {
  const std::vector<Case> cases = {
      {"https://s.example/page#install", "https://s.example/page", "https://s.example/page"},
      {"https://S.example:443/page/#x", "https://s.example/page", "https://S.example:443/page/"},
      {"https://s.example/page#", "https://s.example/page", "https://s.example/page"},
      {"https://s.example/#/docs/x", "https://s.example/#/docs/x", "https://s.example/#/docs/x"},
      {"https://s.example/#!/x", "https://s.example/#!/x", "https://s.example/#!/x"},
      {"https://s.example/#!x", "https://s.example/#!x", "https://s.example/#!x"},
      // An escaped "#" belongs to the path or the query, and the query is still sorted.
      {"https://s.example/a%23b?y=1&x=2", "https://s.example/a%23b?x=2&y=1",
       "https://s.example/a%23b?y=1&x=2"},
      {"https://s.example/p?q=%23a#frag", "https://s.example/p?q=%23a",
       "https://s.example/p?q=%23a"},
      // Only the first "#" starts the fragment; the rest is its text.
      {"https://s.example/p#a#/b", "https://s.example/p", "https://s.example/p"},
      {"https://s.example/p", "https://s.example/p", "https://s.example/p"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visit_identity(c.url), c.identity) << c.url;
    EXPECT_EQ(without_plain_fragment(c.url), c.loaded) << c.url;
  }
}

TEST(VisitIdentity, sections_of_one_page_share_an_identity) {
  EXPECT_EQ(visit_identity("https://s.example/api.html#module-a"),
            visit_identity("https://s.example/api.html#module-b"));
  EXPECT_NE(visit_identity("https://s.example/#/a"), visit_identity("https://s.example/#/b"));
}

}  // namespace
