/*
 * Watches one control's enter and leave events through an event filter, builds a fresh label for
 * each showing and deletes it on leaving. Showing hides first, so two labels never stand side by
 * side.
 */
#include "gui/ToolTip.h"

#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QWidget>

#include "gui/WindowStyle.h"

namespace quarn::gui {

ToolTip::ToolTip(QWidget* widget, QString text)
    : QObject(widget), widget_(widget), text_(std::move(text)) {
  widget_->installEventFilter(this);
}

bool ToolTip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_) {
    if (event->type() == QEvent::Enter) {
      show_tooltip(static_cast<QEnterEvent*>(event)->globalPosition().toPoint());
    } else if (event->type() == QEvent::Leave) {
      hide_tooltip();
    }
  }
  // The event is passed on, not consumed, so the control still does its own hover drawing.
  return QObject::eventFilter(watched, event);
}

void ToolTip::show_tooltip(QPoint pointer_on_screen) {
  hide_tooltip();
  // Qt::ToolTip windows get no frame or title bar from the window manager and take no focus.
  auto* label = new QLabel(text_, widget_, Qt::ToolTip | Qt::FramelessWindowHint);
  label->setTextFormat(Qt::PlainText);
  label->setFont(WindowStyle::label_font());
  WindowStyle::paint_background(label);
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setLineWidth(1);
  label->setMargin(5);
  label->adjustSize();
  label->move(pointer_on_screen + QPoint(10, 10));
  label->show();
  tooltip_ = label;
}

// tooltip_ is a QPointer, so it reads null once the label is gone, even if the control deleted it
// as its child.
void ToolTip::hide_tooltip() {
  if (!tooltip_) return;
  delete tooltip_.data();
  tooltip_ = nullptr;
}

}  // namespace quarn::gui
