#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/PercentDecoding.h"

using quarn::url::percent_decode;

namespace {

// U+FFFD in UTF-8.
const std::string R = "\xEF\xBF\xBD";

struct Case {
  std::string text;
  std::string decoded;
};

}  // namespace

TEST(PercentDecode, decodes_escapes_of_valid_utf8) {
  const std::vector<Case> cases = {
      {"plain text", "plain text"},
      {"%41%62c", "Abc"},
      {"%e2%82%ac and %E2%82%AC", "\u20AC and \u20AC"},
      {"%2Fetc%2fpasswd", "/etc/passwd"},
      {"a+b%20c", "a+b c"},
      {"%F0%9F%98%80", "\U0001F600"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},  // already decoded text is kept
      {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"%00", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
  }
}

TEST(PercentDecode, leaves_a_percent_that_starts_no_escape) {
  const std::vector<Case> cases = {
      {"%", "%"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz", "%zz"}, {"%%41", "%A"}, {"%4g1", "%4g1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
  }
}

TEST(PercentDecode, replaces_each_maximal_invalid_subpart_once) {
  const std::vector<Case> cases = {
      {"%C3", R},           // cut short at the end
      {"%C3%28", R + "("},  // continuation byte missing
      {"%E2%82", R},        // one subpart, one replacement
      {"%E2%82A", R + "A"},
      {"%F0%9F%98", R},
      {"%F0%9F%98%F0%9F%98%80", R + "\U0001F600"},
      {"%80", R},  // lone continuation byte
      {"%BF%BF", R + R},
      {"%C0%AF", R + R},  // C0 and C1 never start a sequence
      {"%C1%BF", R + R},
      {"%E0%80%AF", R + R + R},         // overlong: E0 needs A0..BF next
      {"%ED%A0%80", R + R + R},         // surrogate: ED needs 80..9F next
      {"%F0%8F%BF%BF", R + R + R + R},  // overlong: F0 needs 90..BF next
      {"%F4%90%80%80", R + R + R + R},  // above U+10FFFF
      {"%F5%80", R + R},
      {"%FF%FE", R + R},
      {"%E1%80%C2b", R + R + "b"},
      // Unicode's own example for the maximal subpart rule.
      {"a%F1%80%80%E1%80%C2b%80c%80%BFd", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      // Raw invalid bytes are treated like decoded ones.
      {"x\xFFy", "x" + R + "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
  }
}
