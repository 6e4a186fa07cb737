/*
 * Table tests for the small text helpers: trimming, ASCII lower-casing, two-decimal numbers and
 * white-space folding. Most are pure calls on a table of inputs, with the case's name or value
 * printed on failure. The locale test is the exception, since it changes state of the whole
 * process and has to put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "text/AsciiCase.h"
#include "text/Decimals.h"
#include "text/Trim.h"

using namespace quarn::text;

namespace {

// The texts are `std::string` and not `const char*`, so that a case can hold NUL bytes.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

}  // namespace

TEST(Trim, strips_ascii_and_unicode_white_space_at_both_ends_only) {
  const Case cases[] = {
      {"empty", "", ""},
      {"nothing to strip", "a b", "a b"},
      {"spaces", "  a b  ", "a b"},
      {"ASCII controls", "\t\n\r\f\va\v\r\n", "a"},
      {"separator controls",
       "\x1C\x1D\x1E\x1F"
       "a\x1F",
       "a"},
      {"no-break space", "\xC2\xA0link\xC2\xA0", "link"},
      {"next line", "\xC2\x85x\xC2\x85", "x"},
      {"typographic spaces",
       "\xE2\x80\x80\xE2\x80\x8A"
       "x\xE2\x80\xAF\xE2\x81\x9F",
       "x"},
      {"separators and ideographic space", "\xE2\x80\xA8\xE3\x80\x80x\xE2\x80\xA9", "x"},
      {"mixed run", " \xC2\xA0\t\xE3\x80\x80 x \xE1\x9A\x80\n", "x"},
      {"only white space", " \xC2\xA0\t\xE2\x80\x83\n", ""},
      {"inside kept", " a\xC2\xA0 \tb ", "a\xC2\xA0 \tb"},
      // Not white space: zero-width space, the Mongolian vowel separator, NUL.
      {"zero-width space kept", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"vowel separator kept", "\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},
      {"NUL kept", std::string("\0x\0", 3), std::string("\0x\0", 3)},
      // A cut UTF-8 sequence is not a space, even when it starts like one.
      {"cut sequence kept", "x\xC2", "x\xC2"},
      {"cut sequence of a space kept", "\xE3\x80x", "\xE3\x80x"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.name;
}

// The neighbours case brackets both ranges: "@" and "[" sit just outside A to Z, "`" and "{" just
// outside a to z, so a bound that is off by one shows.
TEST(AsciiLower, lower_cases_A_to_Z_and_nothing_else) {
  const Case cases[] = {
      {"mixed", "MiXeD Case 123", "mixed case 123"},
      {"neighbours of the letters", "@AZ[`az{", "@az[`az{"},
      {"UTF-8 letters untouched", "\xC3\x84\xC3\x96-\xC3\xA4", "\xC3\x84\xC3\x96-\xC3\xA4"},
      {"Latin-1 bytes untouched", "\xC4\xD6", "\xC4\xD6"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_lower(c.input), c.expected) << c.name;
  // The overload for a single character has to stay usable in constant expressions, or this no
  // longer compiles.
  static_assert(ascii_lower('Q') == 'q' && ascii_lower('q') == 'q' && ascii_lower('[') == '[');
}

// 0.125 and 0.375 are exact in binary and lie halfway between two results. The tie goes to the
// even last digit: 0.12 and 0.38.
TEST(TwoDecimals, writes_fixed_notation_rounded_as_printf_rounds) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.0, "0.00"},
      {3.14159, "3.14"},
      {1234.5, "1234.50"},
      {2.675, "2.67"},  // just under 2.675 in binary
      {0.005, "0.01"},  // just over 0.005 in binary
      {0.125, "0.12"},  // exact ties round to even
      {0.375, "0.38"},
      {-0.001, "-0.00"},
      {1e20, "100000000000000000000.00"},
      {1e70, "10000000000000000725314363815292351261583744096465219555182101554790400.00"},
      {INFINITY, "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(two_decimals(c.value), c.expected) << c.value;
}

TEST(Text, two_decimals_writes_a_point_whatever_the_locale) {
  // Qt applies the person's locale to the C library at start-up; a comma locale must not
  // reach the reports. scripts/setup.sh makes de_DE.UTF-8 available.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the next `setlocale` call may overwrite the string that `previous` points to.
  std::string restore = previous ? previous : "C";
  // A failed `setlocale` leaves the locale as it was, so the skip has nothing to restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
  std::string written = two_decimals(1.5);
  // Restored before the expectation, so the tests that follow run in the earlier locale whatever
  // the outcome.
  std::setlocale(LC_NUMERIC, restore.c_str());
  EXPECT_EQ(written, "1.50");
}

// Unlike `trim`, folding knows ASCII white space only: a no-break space stays, and so does the
// plain space next to it.
TEST(FoldWhiteSpace, runs_of_ascii_white_space_become_one_space_and_the_ends_go) {
  const Case cases[] = {
      {"empty", "", ""},
      {"only white space", " \t\n ", ""},
      {"runs inside", "a \t\n\r\f b  c", "a b c"},
      {"ends", "\n  a b \n", "a b"},
      {"no-break space is kept", "a\xc2\xa0 b", "a\xc2\xa0 b"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_white_space(c.input), c.expected) << c.name;
}
