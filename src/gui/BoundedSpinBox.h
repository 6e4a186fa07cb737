#pragma once

#include <QSpinBox>

namespace quarn::gui {

// A crawl-limit spin box. Every typed, pasted or deleted edit is tried on the text the field
// would hold and refused unless it reads as a whole integer from 0 to the maximum; the arrows
// step within 1 and the maximum. So 0 can be typed although the arrows stop at 1, and the field
// can never be emptied. UI thread only.
class BoundedSpinBox : public QSpinBox {
 public:
  BoundedSpinBox(int initial, int max_value, QWidget* parent = nullptr);

  int max_value() const { return max_value_; }

  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  void stepBy(int steps) override;

 protected:
  int valueFromText(const QString& text) const override;
  StepEnabled stepEnabled() const override;

 private:
  int max_value_;
};

}  // namespace quarn::gui
