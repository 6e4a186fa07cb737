#pragma once

#include <QFont>

class QWidget;

namespace quarn::gui {

// The window's fonts, its one background colour, and the conversion of sizes given in
// characters and text lines into pixels.
class WindowStyle {
 public:
  static QFont label_font();        // Arial 12: labels, check buttons, pop-ups
  static QFont small_label_font();  // Arial 8: "Search collections:"
  // Arial 10: the job's counters, whose one line must fit the window's width in upload mode.
  static QFont counters_font();
  static QFont pattern_field_font();  // Arial 12: content-selector and exclude-pattern fields
  static QFont large_button_font();   // Arial 14 bold: Start, Stop, Logout
  static QFont small_button_font();   // Arial 9: Clear, Refresh

  // Frames and labels are #f0f0f0; other controls keep the toolkit's colours.
  static void paint_background(QWidget* widget);

  // Width of `characters` average characters in the widget's font, without frame or buttons.
  static int text_width(const QWidget* widget, int characters);
  // Height of `lines` text lines of the widget's font, without frame or margins.
  static int text_height(const QWidget* widget, int lines);
};

}  // namespace quarn::gui
