/*
 * Runs a table of robots meta contents and header values through PageDirectives, each on a fresh
 * object, and compares the resulting noindex and nofollow pair.
 */
#include <gtest/gtest.h>

#include <vector>

#include "robots/PageDirectives.h"

using quarn::robots::PageDirectives;

TEST(PageDirectives, meta_contents_and_header_values_give_noindex_and_nofollow) {
  struct Case {
    const char* text;
    bool header;
    PageDirectives expected;
  };
  // In a header, a robot's name and colon limit what follows to that robot until the line ends:
  // "otherbot: noindex\nnofollow" gives us nofollow alone. A colon need not mean a name, since
  // unavailable_after and max-snippet carry values, and the noindex after the date still counts.
  const std::vector<Case> cases = {
      {"noindex", false, {true, false}},
      {"NoFollow", false, {false, true}},
      {" noindex , nofollow ", false, {true, true}},
      {"none", false, {true, true}},
      {"index, follow, noarchive", false, {false, false}},
      {"noindex", true, {true, false}},
      {"quarn-indexer: nofollow", true, {false, true}},
      {"otherbot: noindex, nofollow", true, {false, false}},
      {"otherbot: noindex\nnofollow", true, {false, true}},
      {"unavailable_after: 25 Jun 2030 15:00:00 PST, noindex", true, {true, false}},
      {"max-snippet: 20", true, {false, false}},
      {"", true, {false, false}},
      // Any white space around a directive, a content attribute written over lines included.
      {"noindex,\n nofollow", false, {true, true}},
      {"\tnoindex\r\n,\fnofollow\n", false, {true, true}},
      {"\nnone\n", false, {true, true}},
      {"noindex\r\nnofollow\r", true, {true, true}},
      {"quarn-indexer:\tnofollow,\fnoindex\r", true, {true, true}},
      {"otherbot:\tnoindex,\fnofollow\r", true, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PageDirectives directives;
    if (c.header) {
      directives.add_header(c.text);
    } else {
      directives.add_meta(c.text);
    }
    EXPECT_EQ(directives, c.expected);
  }
}
