#include "gui/LogPane.h"

#include <QScrollBar>
#include <QTextCursor>

#include "gui/WindowStyle.h"

namespace quarn::gui {

LogPane::LogPane(int lines, QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Never trimmed: the user scrolls back through the whole job.
  setMaximumBlockCount(0);
  set_height_in_lines(lines);
}

void LogPane::append_line(const QString& message) {
  // The pane stays read-only for the user; a cursor of our own writes past that.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(message + QLatin1Char('\n'));
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogPane::set_height_in_lines(int lines) {
  lines_ = lines;
  updateGeometry();
}

// A requested height, not a minimum: the log frame takes all the window's spare height, and a
// small screen may squeeze it.
QSize LogPane::sizeHint() const {
  int margins = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
  return QSize(QPlainTextEdit::sizeHint().width(),
               WindowStyle::text_height(this, lines_) + margins);
}

}  // namespace quarn::gui
