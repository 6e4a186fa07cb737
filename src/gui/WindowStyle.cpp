/*
 * Builds a new Arial font on each call and turns character and line counts into pixels from the
 * widget's current font, so a widget must have its font before it is measured.
 */
#include "gui/WindowStyle.h"

#include <QColor>
#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

namespace quarn::gui {

namespace {

QFont arial(int points, bool bold = false) {
  QFont font("Arial", points);
  font.setBold(bold);
  return font;
}

}  // namespace

QFont WindowStyle::label_font() {
  return arial(12);
}
QFont WindowStyle::small_label_font() {
  return arial(8);
}
QFont WindowStyle::counters_font() {
  return arial(10);
}
QFont WindowStyle::pattern_field_font() {
  return arial(12);
}
QFont WindowStyle::large_button_font() {
  return arial(14, true);
}
QFont WindowStyle::small_button_font() {
  return arial(9);
}

// Starts from the widget's own palette so that its other colour roles survive.
void WindowStyle::paint_background(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// Ten characters with a '0' 8 pixels wide give 80.
int WindowStyle::text_width(const QWidget* widget, int characters) {
  return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters;
}

int WindowStyle::text_height(const QWidget* widget, int lines) {
  return widget->fontMetrics().lineSpacing() * lines;
}

}  // namespace quarn::gui
