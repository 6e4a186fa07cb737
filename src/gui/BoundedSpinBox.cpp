#include "gui/BoundedSpinBox.h"

#include <algorithm>

#include "gui/SpinBoxInput.h"

namespace quarn::gui {

BoundedSpinBox::BoundedSpinBox(int initial, int max_value, QWidget* parent)
    : QSpinBox(parent), max_value_(max_value) {
  // The range starts at 0 so that a typed 0 stays as typed; stepBy keeps the arrows at 1.
  setRange(0, max_value);
  setSingleStep(1);
  setValue(initial);
}

QValidator::State BoundedSpinBox::validate(QString& input, int&) const {
  return on_validate_input(input.toStdString(), max_value_) ? QValidator::Acceptable
                                                            : QValidator::Invalid;
}

void BoundedSpinBox::fixup(QString&) const {
  // Nothing to repair: a text that fails validation never gets into the field.
}

int BoundedSpinBox::valueFromText(const QString& text) const {
  return static_cast<int>(read_whole_integer(text.toStdString()).value_or(value()));
}

void BoundedSpinBox::stepBy(int steps) {
  setValue(std::clamp(value() + steps, 1, max_value_));
  selectAll();
}

QAbstractSpinBox::StepEnabled BoundedSpinBox::stepEnabled() const {
  StepEnabled enabled = StepNone;
  if (value() < max_value_) enabled |= StepUpEnabled;
  if (value() > 1) enabled |= StepDownEnabled;
  return enabled;
}

}  // namespace quarn::gui
