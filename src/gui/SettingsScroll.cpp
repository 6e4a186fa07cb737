/*
 * Reports size hints taken from the content plus the frame, so the surrounding layout can give the
 * settings their full height. A layout request from the content or a change of squeezable_ calls
 * updateGeometry, which makes that layout ask again.
 */
#include "gui/SettingsScroll.h"

#include <QEvent>

#include "gui/WindowStyle.h"

namespace quarn::gui {

namespace {

// Enough for a line of settings to show while the rest scrolls.
constexpr int kMinimumHeight = 60;

}  // namespace

SettingsScroll::SettingsScroll(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setWidget(content);
  WindowStyle::paint_background(viewport());
}

QSize SettingsScroll::sizeHint() const {
  QSize content = widget()->sizeHint();
  int frame = 2 * frameWidth();
  return QSize(content.width() + frame, content.height() + frame);
}

void SettingsScroll::set_squeezable(bool squeezable) {
  squeezable_ = squeezable;
  updateGeometry();
}

// The width is never squeezed. For content at least 400 high, with no frame, the minimum height is
// 400, or 60 once squeezing is allowed.
QSize SettingsScroll::minimumSizeHint() const {
  QSize content = widget()->minimumSizeHint();
  int frame = 2 * frameWidth();
  return QSize(content.width() + frame, squeezable_ ? kMinimumHeight : content.height() + frame);
}

bool SettingsScroll::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace quarn::gui
