#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

namespace quarn::gui {

// Hover help for one control: a borderless pop-up that appears at once, 10 pixels right of and
// below the pointer, and goes away when the pointer leaves the control. The toolkit's own
// tool tips wait and follow the pointer; these stay where they were placed.
//
// A child of the control it explains, so it lives as long as the control. UI thread only.
class ToolTip : public QObject {
 public:
  ToolTip(QWidget* widget, QString text);

  void show_tooltip(QPoint pointer_on_screen);
  void hide_tooltip();

  QWidget* widget() const { return widget_; }
  const QString& text() const { return text_; }
  // The pop-up while it is shown, else null.
  QLabel* tooltip() const { return tooltip_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widget_;
  QString text_;
  QPointer<QLabel> tooltip_;
};

}  // namespace quarn::gui
