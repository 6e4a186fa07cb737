#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>
#include <string>

#include "WindowTesting.h"
#include "gui/BoundedSpinBox.h"
#include "gui/CrawlerApp.h"
#include "gui/LogPane.h"
#include "gui/ToolTip.h"
#include "gui/WindowLayout.h"

using namespace quarn;
using namespace quarn::gui;
using namespace quarn::gui::test;

namespace {

QStringList label_texts(const QWidget& root) {
  QStringList texts;
  for (auto* label : root.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

}  // namespace

TEST(WindowLayout, builds_every_section_in_its_initial_state) {
  auto window = bare_window();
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
  EXPECT_LT(top(window->widgets().url_input()), top(window->widgets().depth_input()));
  EXPECT_LT(top(window->widgets().depth_input()), top(window->widgets().discovery_mode_checkbox()));
  EXPECT_LT(top(window->widgets().discovery_mode_checkbox()), top(window->widgets().logs()));
  EXPECT_LT(top(window->widgets().logs()), top(window->widgets().start_button()));
  EXPECT_GT(window->widgets().logs()->height(), 300);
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
    EXPECT_EQ(label->font().pointSize(), label->text() == "Search collections:" ? 8 : 12)
        << label->text().toStdString();
  }

  // Start-up writes the discovery-mode line, then starts the sign-in.
  EXPECT_EQ(log_lines(*window),
            (std::vector<std::string>{"Switching to Discovery Mode", "Starting login process..."}));
}

TEST(WindowLayout, centres_on_the_screen_rounding_down) {
  struct Case {
    QSize screen;
    QPoint position;
  };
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
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text().toStdString(), c.text);
    EXPECT_EQ(help->text().count('\n') + 1, c.lines);
    EXPECT_EQ(help->tooltip(), nullptr);

    QPointF pointer(300, 200);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), pointer);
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
    EXPECT_EQ(help->tooltip(), nullptr);
  }
}
