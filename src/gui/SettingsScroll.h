#pragma once

#include <QScrollArea>
#include <QSize>

namespace quarn::gui {

// The settings part of the window (general settings, discovery mode, upload section). It asks
// for the whole height of its content. On a screen with room it never gives way (the log does)
// and shows everything without a scroll bar; in a window fitted to a small screen it may be
// squeezed and scrolls, so that the log and the Start, Stop and Logout buttons stay in view.
// UI thread only.
class SettingsScroll : public QScrollArea {
 public:
  explicit SettingsScroll(QWidget* content, QWidget* parent = nullptr);

  // Whether the window may squeeze the settings below their height (and scroll them).
  void set_squeezable(bool squeezable);
  bool squeezable() const { return squeezable_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // A section shown or hidden inside changes the height asked for.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool squeezable_ = false;
};

}  // namespace quarn::gui
