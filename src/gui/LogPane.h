#pragma once

#include <QPlainTextEdit>

namespace quarn::gui {

// The read-only log pane: keeps every line for the life of the window, wraps at word
// boundaries, and shows its end after each new line. UI thread only.
class LogPane : public QPlainTextEdit {
 public:
  explicit LogPane(int lines, QWidget* parent = nullptr);

  // Appends the message and one line break, then scrolls to the end.
  void append_line(const QString& message);

  // The height the pane asks for, in text lines; the frame around it may give it more.
  void set_height_in_lines(int lines);
  int height_in_lines() const { return lines_; }

  QSize sizeHint() const override;

 private:
  int lines_ = 0;
};

}  // namespace quarn::gui
