/*
 * Builds the main window without its portal threads and checks what a user sees: texts, initial
 * states, fonts, position, scrolling and help popups. Screens are passed in as plain rectangles,
 * so the expected positions don't depend on the display the tests run on. Geometry is read only
 * after the window has been placed, and after its events have been pumped where the layout
 * matters.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <cstdlib>
#include <string>

#include "WindowTesting.h"
#include "gui/BoundedSpinBox.h"
#include "gui/CrawlerApp.h"
#include "gui/LogPane.h"
#include "gui/ProgressPanel.h"
#include "gui/SettingsScroll.h"
#include "gui/ToolTip.h"
#include "gui/WindowLayout.h"

using namespace quarn;
using namespace quarn::gui;
using namespace quarn::gui::test;

namespace {

// The search goes through the whole widget tree and includes hidden labels, so captions in the
// closed advanced section are found too.
QStringList label_texts(const QWidget& root) {
  QStringList texts;
  for (auto* label : root.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

}  // namespace

TEST(WindowLayout, builds_every_section_in_its_initial_state) {
  auto window = bare_window();
  // The offscreen platform's own screen is smaller than the window.
  window->widgets().place_window(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080));
  // A child of a hidden window always reports itself as not visible, so the visibility checks
  // below only mean something once the window is shown.
  window->show();
  pump();

  EXPECT_EQ(window->windowTitle(), "Quarn Web Indexer");
  EXPECT_EQ(window->size(), QSize(800, 1000));
  EXPECT_EQ(window->minimumSize(), QSize(800, 1000));

  QStringList labels = label_texts(*window);
  for (const char* text :
       {"Target URLs (one per line):", "Enter content area selectors:",
        "Enter patterns to exclude from crawling (one per line):", "Crawl Depth:", "Page Limit:",
        "Target Collection:", "Search collections:"}) {
    EXPECT_TRUE(labels.contains(text)) << text;
  }
  EXPECT_EQ(window->widgets().advanced_check()->text(), "Advanced Settings");
  EXPECT_EQ(window->widgets().custom_login_check()->text(), "Custom Login Flow");
  EXPECT_EQ(window->widgets().cross_domain_check()->text(), "Allow Cross-Domain Crawling");
  EXPECT_EQ(window->widgets().discovery_mode_checkbox()->text(), "Discovery Mode");
  EXPECT_EQ(window->widgets().clear_button()->text(), "Clear");
  EXPECT_EQ(window->widgets().refresh_button()->text(), "Refresh");
  EXPECT_EQ(window->widgets().start_button()->text(), "Start");
  EXPECT_EQ(window->widgets().stop_button()->text(), "Stop");
  EXPECT_EQ(window->widgets().logout_button()->text(), "Logout");
  auto groups = window->findChildren<QGroupBox*>();
  // Stops the test here on a mismatch, because the next line indexes the list.
  ASSERT_EQ(groups.size(), 1);
  EXPECT_EQ(groups[0]->title(), "Logs");

  EXPECT_FALSE(window->widgets().advanced_check()->isChecked());
  EXPECT_FALSE(window->widgets().advanced_content()->isVisible());
  EXPECT_FALSE(window->widgets().custom_login_check()->isChecked());
  EXPECT_FALSE(window->widgets().cross_domain_check()->isChecked());
  EXPECT_TRUE(window->widgets().discovery_mode_checkbox()->isChecked());
  EXPECT_FALSE(window->widgets().upload_section_shown());
  EXPECT_FALSE(window->widgets().auth_frame()->isVisible());
  EXPECT_EQ(window->widgets().depth_input()->text(), "1");
  EXPECT_EQ(window->widgets().page_limit_input()->text(), "5");
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  EXPECT_FALSE(window->widgets().logout_button()->isEnabled());
  EXPECT_TRUE(window->widgets().logs()->isReadOnly());
  EXPECT_EQ(window->widgets().logs()->height_in_lines(), 15);
  EXPECT_FALSE(window->widgets().client_collection_input()->isEditable());

  // Sections from top to bottom; the log section takes the spare height.
  auto top = [&](QWidget* w) { return w->mapTo(window.get(), QPoint(0, 0)).y(); };
  // The positions are mapped into window coordinates because y() is relative to each widget's own
  // parent and could not be compared across sections.
  EXPECT_LT(top(window->widgets().url_input()), top(window->widgets().depth_input()));
  EXPECT_LT(top(window->widgets().depth_input()), top(window->widgets().discovery_mode_checkbox()));
  EXPECT_LT(top(window->widgets().discovery_mode_checkbox()), top(window->widgets().logs()));
  EXPECT_LT(top(window->widgets().logs()), top(window->widgets().start_button()));
  EXPECT_GT(window->widgets().logs()->height(), 300);
  // One pixel of difference is allowed, since an odd width cannot be split evenly between two
  // buttons.
  EXPECT_LE(std::abs(window->widgets().start_button()->width() -
                     window->widgets().stop_button()->width()),
            1);
  EXPECT_GT(window->widgets().logout_button()->x(), window->widgets().stop_button()->x());

  // Fonts that the layout names.
  EXPECT_EQ(window->widgets().advanced_check()->font().family(), "Arial");
  EXPECT_EQ(window->widgets().advanced_check()->font().pointSize(), 12);
  EXPECT_EQ(window->widgets().start_button()->font().pointSize(), 14);
  EXPECT_TRUE(window->widgets().start_button()->font().bold());
  EXPECT_EQ(window->widgets().clear_button()->font().pointSize(), 9);
  EXPECT_EQ(window->widgets().content_selectors_input()->font().pointSize(), 12);
  for (auto* label : window->findChildren<QLabel*>()) {
    // The counters label has its own size, 10 points, which is checked after the loop.
    if (label == window->widgets().progress()->counters()) continue;
    EXPECT_EQ(label->font().pointSize(), label->text() == "Search collections:" ? 8 : 12)
        << label->text().toStdString();
  }
  EXPECT_EQ(window->widgets().progress()->counters()->font().pointSize(), 10);

  // Start-up writes the discovery-mode line, then starts the sign-in.
  EXPECT_EQ(log_lines(*window),
            (std::vector<std::string>{"Switching to Discovery Mode", "Starting login process..."}));
}

TEST(WindowLayout, the_limit_boxes_hold_the_jobs_defaults_and_ranges) {
  auto window = bare_window();
  EXPECT_EQ(window->widgets().depth_input()->value(), 1);
  EXPECT_EQ(window->widgets().depth_input()->max_value(), 10);
  EXPECT_EQ(window->widgets().page_limit_input()->value(), 5);
  EXPECT_EQ(window->widgets().page_limit_input()->max_value(), 5000);
  // The minimum is 0 although the arrows stop at 1, so that 0 can still be typed.
  for (const BoundedSpinBox* box :
       {window->widgets().depth_input(), window->widgets().page_limit_input()})
    EXPECT_EQ(box->minimum(), 0);
}

TEST(WindowLayout, centres_on_the_screen_rounding_down) {
  struct Case {
    QSize screen;
    QPoint position;
  };
  // Each coordinate is half the difference between the screen and the 800 by 1000 window, rounded
  // down even when negative. For 801 by 999, x is 1 / 2 = 0 and y is -1 / 2 = -1; plain C++
  // integer division would give 0 for y.
  const Case cases[] = {
      {{1920, 1080}, {560, 40}},
      {{1366, 768}, {283, -116}},
      {{801, 999}, {0, -1}},
  };
  auto window = bare_window();
  for (const auto& c : cases) {
    window->widgets().center_window(c.screen);
    EXPECT_EQ(window->pos(), c.position) << c.screen.width() << "x" << c.screen.height();
  }
}

TEST(WindowLayout, keeps_the_centred_place_where_it_fits_and_else_fits_the_free_area) {
  struct Case {
    const char* what;
    QRect screen;
    QRect available;
    QPoint position;
    QSize size;
  };
  // The place centred on the whole screen is kept if the window fits the free area there. With a
  // panel below, 40 + 1000 = 1040 just fits, so y stays 40 and is not recentred to 20. With the
  // thick panel above, 40 lies under the panel's 48, so the window is centred in the free area: 48
  // + (1032 - 1000) / 2 = 64. A free area that is too low cuts the height to its own and puts the
  // window at its top edge, and a second screen adds its offset: 1920 + 283 = 2203.
  const Case cases[] = {
      {"a large screen", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {560, 40}, {800, 1000}},
      {"a panel below", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {560, 40}, {800, 1000}},
      {"a thin panel above", {0, 0, 1920, 1080}, {0, 32, 1920, 1048}, {560, 40}, {800, 1000}},
      {"a thick panel above", {0, 0, 1920, 1080}, {0, 48, 1920, 1032}, {560, 64}, {800, 1000}},
      {"a laptop screen", {0, 0, 1366, 768}, {0, 0, 1366, 768}, {283, 0}, {800, 768}},
      {"a laptop screen with a panel",
       {0, 0, 1366, 768},
       {0, 27, 1366, 741},
       {283, 27},
       {800, 741}},
      {"a second screen", {1920, 0, 1366, 768}, {1920, 0, 1366, 768}, {2203, 0}, {800, 768}},
      {"a screen one pixel short", {0, 0, 801, 999}, {0, 0, 801, 999}, {0, 0}, {800, 999}},
  };
  // One window goes through the cases in turn, so a full-size case that followed a squeezed one
  // would also have to restore the minimum size. The order here only goes from roomy to tight.
  auto window = bare_window();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window->widgets().place_window(c.screen, c.available);
    EXPECT_EQ(window->pos(), c.position);
    EXPECT_EQ(window->size(), c.size);
    // Full size alone is not enough: under the thick panel the window keeps 800 by 1000 but has
    // moved to 64, and it is expected to be squeezable there as well.
    const bool fits = c.size == QSize(800, 1000) && c.position.y() == 40;
    if (fits) {
      EXPECT_EQ(window->minimumSize(), QSize(800, 1000));
    } else {
      // It can be made smaller still, and its settings scroll.
      EXPECT_LT(window->minimumSize().height(), c.size.height());
      // The width may equal the minimum, since each case keeps 800 pixels across; only the height
      // has to leave room to shrink.
      EXPECT_LE(window->minimumSize().width(), c.size.width());
    }
    EXPECT_EQ(window->widgets().settings_scroll()->squeezable(), !fits);
  }
}

TEST(WindowLayout, every_control_is_reachable_on_a_1366_by_768_screen) {
  auto window = bare_window();
  const QRect screen(0, 0, 1366, 768);
  window->show();
  // Placed again once shown, as the program does, now that the frame is known.
  window->widgets().place_window(screen, screen);
  // Everything shown at once: the advanced settings and the upload section.
  window->widgets().advanced_check()->click();
  // Discovery mode starts checked, so this click turns it off and brings up the upload section.
  window->widgets().discovery_mode_checkbox()->click();
  // And the progress of a job in upload mode.
  window->widgets().progress()->start(true);
  pump();
  // The frame geometry includes the title bar and borders, which must fit on the screen as well as
  // the contents.
  EXPECT_TRUE(screen.contains(window->frameGeometry()));

  // The log and the buttons stay in view...
  for (QWidget* fixed : std::initializer_list<QWidget*>{
           window->widgets().start_button(), window->widgets().stop_button(),
           window->widgets().logout_button(), window->widgets().logs(),
           window->widgets().open_report_button(),
           static_cast<QWidget*>(window->widgets().progress()->bar()),
           static_cast<QWidget*>(window->widgets().progress()->counters())}) {
    // A widget counts as visible even when it lies outside the window's edge, so its rectangle is
    // compared with the window's as well.
    QRect place(fixed->mapTo(window.get(), QPoint(0, 0)), fixed->size());
    EXPECT_TRUE(window->rect().contains(place)) << fixed->metaObject()->className();
    EXPECT_TRUE(fixed->isVisible());
  }
  EXPECT_GE(window->widgets().logs()->height(),
            2 * window->widgets().logs()->fontMetrics().lineSpacing());

  // ...and the settings scroll into view, one by one.
  SettingsScroll* scroll = window->widgets().settings_scroll();
  // With a maximum of 0 there would be nothing to scroll, and the loop below would not test
  // scrolling at all.
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  const std::vector<QWidget*> settings = {
      window->widgets().url_input(),
      window->widgets().advanced_check(),
      window->widgets().custom_login_check(),
      window->widgets().cross_domain_check(),
      window->widgets().content_selectors_input(),
      window->widgets().exclude_patterns_input(),
      window->widgets().depth_input(),
      window->widgets().page_limit_input(),
      window->widgets().discovery_mode_checkbox(),
      window->widgets().search_entry(),
      window->widgets().clear_button(),
      window->widgets().client_collection_input(),
      window->widgets().refresh_button(),
  };
  // The scroll bar clamps the value to its range, so controls near the end do not reach the top of
  // the viewport. With a maximum of 600, a control at 900 ends up at 300, and it must still be
  // wholly inside.
  for (QWidget* control : settings) {
    // Scrolled as far as the control's top, or as far as the settings go.
    scroll->verticalScrollBar()->setValue(control->mapTo(scroll->widget(), QPoint(0, 0)).y());
    pump();
    // Mapped only after scrolling, because the position in the viewport changes with the scroll
    // value.
    QRect place(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(place))
        << control->metaObject()->className() << " at " << place.y() << "+" << place.height();
  }
}

TEST(WindowLayout, the_advanced_captions_show_whole_wrapped_at_400_pixels) {
  auto window = bare_window();
  window->widgets().place_window(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080));
  window->show();
  window->widgets().advanced_check()->click();
  pump();
  int captions = 0;
  for (auto* label : window->findChildren<QLabel*>()) {
    const QString text = label->text();
    if (text != "Enter content area selectors:" &&
        text != "Enter patterns to exclude from crawling (one per line):")
      continue;
    SCOPED_TRACE(text.toStdString());
    ++captions;
    const QFontMetrics metrics = label->fontMetrics();
    const int natural = metrics.horizontalAdvance(text);
    // As wide as the text up to 400 pixels, wrapped only beyond them.
    EXPECT_LE(label->width(), 400);
    // Together with the limit above, this fixes the width of a long caption: a natural width of
    // 520 must give exactly 400, while one of 250 must give at least 250.
    EXPECT_GE(label->width(), std::min(natural, 400));
    // The height of 10000 is just ample room, so that the wrapped text alone determines the
    // result.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, text);
    EXPECT_GE(label->height(), needed.height());
    // The wrapped height divided by the line spacing gives the number of lines; 30 pixels at a
    // spacing of 15 make 2.
    const int lines = needed.height() / metrics.lineSpacing();
    EXPECT_EQ(lines, natural > 400 ? 2 : 1);
    // Nothing of it is cut off by its section.
    QWidget* section = window->widgets().advanced_content();
    QRect place(label->mapTo(section, QPoint(0, 0)), label->size());
    EXPECT_TRUE(section->rect().contains(place));
  }
  // Guards the filter above: if a caption were reworded, the loop would skip it and its checks
  // would pass unnoticed.
  EXPECT_EQ(captions, 2);
}

TEST(WindowLayout, help_pops_up_at_once_beside_the_pointer_and_goes_on_leaving) {
  auto window = bare_window();
  window->show();
  window->widgets().advanced_check()->click();
  struct Case {
    QWidget* widget;
    std::string text;
    int lines;
  };
  const Case cases[] = {
      {window->widgets().custom_login_check(),
       "Enable custom login flow for websites that require manual login without SSO", 1},
      {window->widgets().cross_domain_check(),
       "Enable crawling of links to different domains. By default, crawler only follows links "
       "within the same domain.",
       1},
      {window->widgets().content_selectors_input(),
       "Enter CSS selectors for content areas to crawl.\nFormat: area_name:selector1,selector2\n"
       "Examples:\nmain:#content,.main-content\narticle:.article,.page-content\n"
       "sidebar:#sidebar,.nav-menu",
       6},
      {window->widgets().exclude_patterns_input(),
       "Enter URL patterns to exclude from crawling. Patterns are matched as-is.\nExamples:\n"
       "/admin/*\n/private/*\n/api/*\n/login\n/logout",
       7},
      {window->widgets().depth_input(),
       "Maximum number of link levels to follow from each starting URL. Higher values crawl "
       "deeper into the site.",
       1},
      {window->widgets().page_limit_input(),
       "Maximum number of pages to crawl per job. Limits the total number of pages processed.", 1},
      {window->widgets().discovery_mode_checkbox(),
       "Uncheck discovery mode to upload data to Quarn Portal", 1},
      {window->widgets().clear_button(), "Clear search (show your collections)", 1},
      {window->widgets().refresh_button(), "Click to refresh collections", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ToolTip* help = window->widgets().tooltip_of(c.widget);
    // The help is dereferenced below, so a missing one ends the test instead of crashing it.
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text().toStdString(), c.text);
    // A text with n line breaks has n + 1 lines, so the selector help with its 5 breaks counts as
    // 6.
    EXPECT_EQ(help->text().count('\n') + 1, c.lines);
    EXPECT_EQ(help->tooltip(), nullptr);

    // The popup is placed from the pointer's global position, the event's third point, and appears
    // 10 pixels right of and below it: (300, 200) gives (310, 210).
    QPointF pointer(300, 200);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), pointer);
    // sendEvent delivers the event before it returns, and no events are pumped before the checks,
    // so a popup shown after a delay would fail here.
    QCoreApplication::sendEvent(c.widget, &enter);
    QLabel* popup = help->tooltip();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos(), QPoint(310, 210));
    EXPECT_EQ(popup->text().toStdString(), c.text);
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(popup->margin(), 5);
    EXPECT_EQ(popup->font().family(), "Arial");

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(c.widget, &leave);
    // Leaving must clear the popup within the same call, so that no old popup remains when the
    // next widget is entered.
    EXPECT_EQ(help->tooltip(), nullptr);
  }
}
