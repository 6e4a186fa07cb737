/*
 * Fixes which part of an address is taken as the access token and when the parameter counts as
 * present. Both functions look for the name followed by an equals sign, but they part ways on an
 * empty value: mentioned_in accepts it while find_in returns nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "portal/AccessToken.h"

namespace quarn::portal {
namespace {

struct TokenCase {
  const char* what;
  std::string url;
  // Empty when no token may be found, which is different from finding an empty one.
  std::optional<std::string> token;
};

TEST(AccessToken, follows_the_greedy_pattern_of_the_portal_contract) {
  // The last name followed by at least one character other than & wins, and the value runs to the
  // next & or the end. In "access_token=first&access_token=&x=1" the second name has no value, so
  // the match falls back to "first". Line feeds stop the search for a later name but not the
  // value.
  const TokenCase cases[] = {
      {"in the query", "https://p.example/cb?access_token=abc&state=1", "abc"},
      {"in the fragment, more parameters after it",
       "https://p.example/cb?state=1#access_token=xyz.123&token_type=bearer&expires_in=3600",
       "xyz.123"},
      {"at the end", "https://p.example/cb#access_token=last", "last"},
      {"a # does not end the value", "https://p.example/cb?access_token=ab#frag=1", "ab#frag=1"},
      {"percent escapes stay as they are", "https://p.example/cb#access_token=a%2Fb%3D",
       "a%2Fb%3D"},
      {"directly followed by &", "https://p.example/cb?access_token=&state=1", std::nullopt},
      {"empty at the end", "https://p.example/cb#access_token=", std::nullopt},
      {"absent", "https://p.example/cb?token=abc", std::nullopt},
      {"the name alone is not enough", "https://p.example/cb?xaccess_token", std::nullopt},
      {"two values: the last one", "https://p.example/cb?access_token=first#access_token=second",
       "second"},
      {"the last one with a value", "https://p.example/cb?access_token=first&access_token=&x=1",
       "first"},
      {"a longer name still matches", "https://p.example/cb?my_access_token=mine", "mine"},
      {"the value may run across a line feed", "x access_token=a\nb&c", "a\nb"},
      {"the leading .* stays on its line", "access_token=one\naccess_token=two",
       "one\naccess_token=two"},
      {"a line without a value gives way to the next", "access_token=&\naccess_token=two", "two"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccessToken::find_in(c.url), c.token) << c.what;
  }
}

TEST(AccessToken, the_wait_ends_on_the_name_with_or_without_a_value) {
  EXPECT_TRUE(AccessToken::mentioned_in("https://p.example/cb#access_token=abc"));
  EXPECT_TRUE(AccessToken::mentioned_in("https://p.example/cb#access_token="));
  EXPECT_TRUE(AccessToken::mentioned_in("https://p.example/cb?access_token=&x=1"));
  // Without the equals sign the name does not end the wait.
  EXPECT_FALSE(AccessToken::mentioned_in("https://p.example/cb?access_token"));
  EXPECT_FALSE(AccessToken::mentioned_in("https://p.example/home"));
}

}  // namespace
}  // namespace quarn::portal
