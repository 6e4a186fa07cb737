/*
 * Checks the number boxes at two levels: first the bare functions that judge and read a text, then
 * a real box driven by simulated keys and steps. A key is judged by the whole text it would
 * produce, and a refused key leaves the previous text standing. Typing may reach 0, while stepping
 * stays between 1 and the maximum.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "gui/BoundedSpinBox.h"
#include "gui/SpinBoxInput.h"

using namespace quarn::gui;

TEST(SpinBoxInput, key_validator_accepts_whole_integers_within_range) {
  struct Case {
    const char* text;
    int max_value;
    bool accepted;
  };
  // The number read decides, not its spelling: "-0" reads as 0 and passes, and a value too long
  // for an int is refused, not wrapped.
  const Case cases[] = {
      {"", 10, false},      {"0", 10, true},       {"10", 10, true},
      {"+3", 10, true},     {" 7 ", 10, true},     {"11", 10, false},
      {"-1", 10, false},    {"abc", 10, false},    {"-0", 10, true},
      {"1 0", 10, false},   {"3.0", 10, false},    {"+", 10, false},
      {"5000", 5000, true}, {"5001", 5000, false}, {"99999999999999999999", 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' max " + std::to_string(c.max_value));
    EXPECT_EQ(on_validate_input(c.text, c.max_value), c.accepted);
  }
  EXPECT_EQ(read_whole_integer(" +7 "), 7);
  // Reading accepts a negative number; the range check is what refuses "-1" above.
  EXPECT_EQ(read_whole_integer("-4"), -4);
  EXPECT_FALSE(read_whole_integer("\t").has_value());
}

namespace {

// Replaces the whole text by typing, as a user who selected everything would.
void retype(BoundedSpinBox& spin, const QString& keys) {
  spin.selectAll();
  QTest::keyClicks(&spin, keys);
}

}  // namespace

TEST(SpinBoxInput, typed_edits_that_the_validator_rejects_are_refused) {
  BoundedSpinBox depth(1, 10);
  depth.show();

  retype(depth, "0");
  EXPECT_EQ(depth.text(), "0") << "0 can be typed although the arrows stop at 1";

  retype(depth, "7");
  QTest::keyClick(&depth, Qt::Key_1);  // 71 is above the maximum
  EXPECT_EQ(depth.text(), "7");

  QTest::keyClick(&depth, Qt::Key_Backspace);  // the field is never emptied
  EXPECT_EQ(depth.text(), "7");

  retype(depth, "x");
  EXPECT_EQ(depth.text(), "7");

  BoundedSpinBox page_limit(5, 5000);
  page_limit.show();
  retype(page_limit, "5000");
  EXPECT_EQ(page_limit.text(), "5000");
  retype(page_limit, "5001");
  EXPECT_EQ(page_limit.text(), "500") << "the last key, which would make 5001, is refused";
}

TEST(SpinBoxInput, arrows_step_within_one_and_the_maximum) {
  BoundedSpinBox depth(1, 10);
  depth.stepBy(-1);
  EXPECT_EQ(depth.value(), 1);
  // One step up from 0 gives 1, and the step of 20 is then cut to 10.
  depth.setValue(0);
  depth.stepBy(1);
  EXPECT_EQ(depth.value(), 1);
  depth.stepBy(20);
  EXPECT_EQ(depth.value(), 10);
  depth.stepBy(1);
  EXPECT_EQ(depth.value(), 10);
}
