/*
 * Runs parse_content_selectors over a table of form texts and compares both halves of its result:
 * the areas with their selectors, and the warnings for lines it could not read. A bad line costs
 * only itself, so one text can give areas and warnings together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/ContentSelectorLines.h"

using quarn::job::parse_content_selectors;
using quarn::settings::ContentSelectors;

namespace {

struct SelectorCase {
  const char* name;
  std::string text;
  // A repeated area replaces its selectors but not its place: "main:#a", "side:.s", "main:#b"
  // gives main with "#b" first, then side.
  ContentSelectors areas;
  // Blank lines give no warning; a line with text but no colon gives one.
  std::vector<std::string> warnings;
};

}  // namespace

TEST(ContentSelectorLines, reads_areas_in_first_named_order_with_warnings_for_lines_without_colon) {
  // A comma splits only outside brackets, quotes and escapes: ":is(section.doc, #content) .inner,
  // aside" has one comma inside the parentheses and one after them, so it yields two selectors.
  // Empty items are kept, so "#a , , .b" yields three.
  const std::vector<SelectorCase> cases = {
      {"area with two selectors",
       "main:#content,.main-content",
       {{"main", {"#content", ".main-content"}}},
       {}},
      {"area name only gives one empty selector", "nav:", {{"nav", {""}}}, {}},
      {"second colon stays in the selector",
       "main: a[href='x:y']",
       {{"main", {"a[href='x:y']"}}},
       {}},
      {"repeated area keeps its first position",
       "main:#a\nside:.s\nmain:#b",
       {{"main", {"#b"}}, {"side", {".s"}}},
       {}},
      {"items trimmed, empty items kept", " main : #a , , .b ", {{"main", {"#a", "", ".b"}}}, {}},
      {"empty area name", ":#x", {{"", {"#x"}}}, {}},
      {"windows line breaks", "a:#x\r\nb:#y", {{"a", {"#x"}}, {"b", {"#y"}}}, {}},
      {"blank field", "  \n\t\n", {}, {}},
      {"only invalid lines",
       "\n  \nbad line\n",
       {},
       {"Warning: Invalid content selector format in line: bad line"}},
      // The warning quotes the line as split from the trimmed field.
      {"warning keeps the line untrimmed",
       "main:#a\n  bad  \nside:.s",
       {{"main", {"#a"}}, {"side", {".s"}}},
       {"Warning: Invalid content selector format in line:   bad  "}},
      // Commas inside a selector separate nothing: in a pseudo-class's parentheses, nested or
      // not, in an attribute's brackets, in either kind of quotes, or escaped.
      {"comma inside :is()",
       "main: :is(section.doc, #content) .inner, aside",
       {{"main", {":is(section.doc, #content) .inner", "aside"}}},
       {}},
      {"nested parentheses",
       "main: div:not(:is(.a, .b), .c), p:has(> a:where(.x, .y))",
       {{"main", {"div:not(:is(.a, .b), .c)", "p:has(> a:where(.x, .y))"}}},
       {}},
      {"quoted and bracketed commas",
       "main: a[title=\"x,y\"], a[data-x='(,'], [lang|=\"en,\"]",
       {{"main", {"a[title=\"x,y\"]", "a[data-x='(,']", "[lang|=\"en,\"]"}}},
       {}},
      {"escaped comma and quote",
       "main: .a\\,b, [x=\"a\\\",\"]",
       {{"main", {".a\\,b", "[x=\"a\\\",\"]"}}},
       {}},
      {"field is trimmed before splitting",
       "  bad  \nmain:#a",
       {{"main", {"#a"}}},
       {"Warning: Invalid content selector format in line: bad  "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the whole field at once because trimming comes before splitting: "  bad  " as the
    // first line loses its leading spaces but keeps the trailing ones.
    auto parsed = parse_content_selectors(c.text);
    EXPECT_EQ(parsed.areas, c.areas);
    EXPECT_EQ(parsed.warnings, c.warnings);
  }
}
