#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "gui/BoundedSpinBox.h"
#include "gui/CrawlerApp.h"
#include "gui/LogPane.h"
#include "job/JobRunner.h"
#include "gui/ToolTip.h"
#include "log/LoggerService.h"
#include "runtime/Clock.h"
#include "support/LocalServer.h"
#include "support/VirtualDisplay.h"
#include "WindowTesting.h"

using namespace quarn;
using namespace quarn::gui;
using namespace quarn::gui::test;
namespace fs = std::filesystem;

namespace {

// What the jobs that a test window started were given, and how far they got.
struct JobProbe {
  std::mutex mutex;
  std::vector<settings::JobSettings> configs;
  std::atomic<int> running{0};
  std::atomic<int> unwound{0};

  std::vector<settings::JobSettings> seen() {
    std::lock_guard lock(mutex);
    return configs;
  }
};

runtime::Awaitable<void> wait_to_be_cancelled(std::shared_ptr<JobProbe> probe, LogUi log_ui) {
  ++probe->running;
  log_ui("job running");
  struct Unwound {
    std::shared_ptr<JobProbe> probe;
    ~Unwound() { ++probe->unwound; }
  } unwound{probe};
  co_await runtime::sleep_for(3600);
}

runtime::Awaitable<void> fail_job(std::string text) {
  co_await runtime::sleep_for(0);
  throw std::runtime_error(text);
}

enum class JobKind { Records, WaitsForCancel, Fails };

runtime::Awaitable<void> finish_at_once() { co_return; }

WindowOptions options_with(JobKind kind, std::shared_ptr<JobProbe> probe) {
  WindowOptions options;
  options.sign_in_at_start = false;
  options.network = fake_network({{"example.com", "93.184.216.34"}, {"other.example", "10.1.2.3"}});
  options.job = [kind, probe](settings::JobSettings config, LogUi log_ui) {
    {
      std::lock_guard lock(probe->mutex);
      probe->configs.push_back(std::move(config));
    }
    switch (kind) {
      case JobKind::WaitsForCancel:
        return wait_to_be_cancelled(probe, std::move(log_ui));
      case JobKind::Fails:
        return fail_job("crawl broke");
      case JobKind::Records:
        break;
    }
    return finish_at_once();
  };
  return options;
}

// Windows without a portal: the sign-in and search threads are not started.
std::unique_ptr<CrawlerApp> make_window(WindowOptions options = {}) {
  options.portal_threads = false;
  auto window = std::make_unique<CrawlerApp>(std::move(options));
  pump();
  return window;
}

std::vector<std::string> tail(const std::vector<std::string>& lines, size_t n) {
  return std::vector<std::string>(lines.end() - std::min(n, lines.size()), lines.end());
}

QStringList label_texts(const QWidget& root) {
  QStringList texts;
  for (auto* label : root.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

}  // namespace

TEST(CrawlerApp, builds_every_section_in_its_initial_state) {
  auto window = make_window();
  window->show();
  pump();

  EXPECT_EQ(window->windowTitle(), "Quarn Web Indexer");
  EXPECT_EQ(window->size(), QSize(800, 1000));
  EXPECT_EQ(window->minimumSize(), QSize(800, 1000));

  QStringList labels = label_texts(*window);
  for (const char* text : {"Target URLs (one per line):", "Enter content area selectors:",
                           "Enter patterns to exclude from crawling (one per line):",
                           "Crawl Depth:", "Page Limit:", "Target Collection:",
                           "Search collections:"}) {
    EXPECT_TRUE(labels.contains(text)) << text;
  }
  EXPECT_EQ(window->advanced_check()->text(), "Advanced Settings");
  EXPECT_EQ(window->custom_login_check()->text(), "Custom Login Flow");
  EXPECT_EQ(window->cross_domain_check()->text(), "Allow Cross-Domain Crawling");
  EXPECT_EQ(window->discovery_mode_checkbox()->text(), "Discovery Mode");
  EXPECT_EQ(window->clear_button()->text(), "Clear");
  EXPECT_EQ(window->refresh_button()->text(), "Refresh");
  EXPECT_EQ(window->start_button()->text(), "Start");
  EXPECT_EQ(window->stop_button()->text(), "Stop");
  EXPECT_EQ(window->logout_button()->text(), "Logout");
  auto groups = window->findChildren<QGroupBox*>();
  ASSERT_EQ(groups.size(), 1);
  EXPECT_EQ(groups[0]->title(), "Logs");

  EXPECT_FALSE(window->advanced_check()->isChecked());
  EXPECT_FALSE(window->advanced_content()->isVisible());
  EXPECT_FALSE(window->custom_login_check()->isChecked());
  EXPECT_FALSE(window->cross_domain_check()->isChecked());
  EXPECT_TRUE(window->discovery_mode_checkbox()->isChecked());
  EXPECT_FALSE(window->upload_section_shown());
  EXPECT_FALSE(window->auth_frame()->isVisible());
  EXPECT_EQ(window->depth_input()->text(), "1");
  EXPECT_EQ(window->page_limit_input()->text(), "5");
  EXPECT_TRUE(window->start_button()->isEnabled());
  EXPECT_FALSE(window->stop_button()->isEnabled());
  EXPECT_FALSE(window->logout_button()->isEnabled());
  EXPECT_TRUE(window->logs()->isReadOnly());
  EXPECT_EQ(window->logs()->height_in_lines(), 15);
  EXPECT_FALSE(window->client_collection_input()->isEditable());

  // Sections from top to bottom; the log section takes the spare height.
  auto top = [&](QWidget* w) { return w->mapTo(window.get(), QPoint(0, 0)).y(); };
  EXPECT_LT(top(window->url_input()), top(window->depth_input()));
  EXPECT_LT(top(window->depth_input()), top(window->discovery_mode_checkbox()));
  EXPECT_LT(top(window->discovery_mode_checkbox()), top(window->logs()));
  EXPECT_LT(top(window->logs()), top(window->start_button()));
  EXPECT_GT(window->logs()->height(), 300);
  EXPECT_LE(std::abs(window->start_button()->width() - window->stop_button()->width()), 1);
  EXPECT_GT(window->logout_button()->x(), window->stop_button()->x());

  // Fonts that the layout names.
  EXPECT_EQ(window->advanced_check()->font().family(), "Arial");
  EXPECT_EQ(window->advanced_check()->font().pointSize(), 12);
  EXPECT_EQ(window->start_button()->font().pointSize(), 14);
  EXPECT_TRUE(window->start_button()->font().bold());
  EXPECT_EQ(window->clear_button()->font().pointSize(), 9);
  EXPECT_EQ(window->content_selectors_input()->font().pointSize(), 12);
  for (auto* label : window->findChildren<QLabel*>()) {
    EXPECT_EQ(label->font().pointSize(), label->text() == "Search collections:" ? 8 : 12)
        << label->text().toStdString();
  }

  // Start-up writes the discovery-mode line, then starts the sign-in.
  EXPECT_EQ(log_lines(*window),
            (std::vector<std::string>{"Switching to Discovery Mode", "Starting login process..."}));
}

TEST(CrawlerApp, switches_show_and_hide_their_sections) {
  auto window = make_window();
  window->show();
  window->advanced_check()->click();
  EXPECT_TRUE(window->advanced_content()->isVisible());
  window->custom_login_check()->click();
  window->cross_domain_check()->click();
  window->advanced_check()->click();
  EXPECT_FALSE(window->advanced_content()->isVisible());
  EXPECT_FALSE(window->custom_login_check()->isChecked()) << "collapsing turns it off";
  EXPECT_TRUE(window->cross_domain_check()->isChecked()) << "kept while hidden";

  window->discovery_mode_checkbox()->click();
  EXPECT_TRUE(window->upload_section_shown());
  EXPECT_TRUE(window->auth_frame()->isVisible());
  EXPECT_EQ(window->logs()->height_in_lines(), 10);
  EXPECT_FALSE(window->start_button()->isEnabled());
  EXPECT_FALSE(window->stop_button()->isEnabled());
  window->discovery_mode_checkbox()->click();
  EXPECT_FALSE(window->upload_section_shown());
  EXPECT_TRUE(window->start_button()->isEnabled());
  pump();
  EXPECT_EQ(tail(log_lines(*window), 3),
            (std::vector<std::string>{
                "Custom login flow enabled - manual login will be required",
                "Non Discovery Mode: Click refresh button to load your collections",
                "Switching to Discovery Mode"}));
}

TEST(CrawlerApp, centres_on_the_screen_rounding_down) {
  struct Case {
    QSize screen;
    QPoint position;
  };
  const Case cases[] = {
      {{1920, 1080}, {560, 40}},
      {{1366, 768}, {283, -116}},
      {{801, 999}, {0, -1}},
  };
  auto window = make_window();
  for (const auto& c : cases) {
    window->center_window(c.screen);
    EXPECT_EQ(window->pos(), c.position) << c.screen.width() << "x" << c.screen.height();
  }
}

TEST(CrawlerApp, help_pops_up_at_once_beside_the_pointer_and_goes_on_leaving) {
  auto window = make_window();
  window->show();
  window->advanced_check()->click();
  struct Case {
    QWidget* widget;
    std::string text;
    int lines;
  };
  const Case cases[] = {
      {window->custom_login_check(),
       "Enable custom login flow for websites that require manual login without SSO", 1},
      {window->cross_domain_check(),
       "Enable crawling of links to different domains. By default, crawler only follows links "
       "within the same domain.",
       1},
      {window->content_selectors_input(),
       "Enter CSS selectors for content areas to crawl.\nFormat: area_name:selector1,selector2\n"
       "Examples:\nmain:#content,.main-content\narticle:.article,.page-content\n"
       "sidebar:#sidebar,.nav-menu",
       6},
      {window->exclude_patterns_input(),
       "Enter URL patterns to exclude from crawling. Patterns are matched as-is.\nExamples:\n"
       "/admin/*\n/private/*\n/api/*\n/login\n/logout",
       7},
      {window->depth_input(),
       "Maximum number of link levels to follow from each starting URL. Higher values crawl "
       "deeper into the site.",
       1},
      {window->page_limit_input(),
       "Maximum number of pages to crawl per job. Limits the total number of pages processed.", 1},
      {window->discovery_mode_checkbox(), "Uncheck discovery mode to upload data to Quarn Portal",
       1},
      {window->clear_button(), "Clear search (show your collections)", 1},
      {window->refresh_button(), "Click to refresh collections", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ToolTip* help = window->tooltip_of(c.widget);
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

TEST(CrawlerApp, log_lines_keep_the_order_of_their_calls_from_any_thread) {
  auto window = make_window(WindowOptions{.sign_in_at_start = false});
  window->log(42);
  window->log("two\nlines");
  LoggerService::get_instance().log("through the relay");
  pump();
  EXPECT_EQ(window->logs()->toPlainText().toStdString(),
            "Switching to Discovery Mode\n42\ntwo\nlines\nthrough the relay\n");

  window->logs()->clear();
  std::mutex order;
  int next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::lock_guard lock(order);
        window->log(next++);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Lines logged from this thread while others log land where their call was made.
  pump();
  auto lines = log_lines(*window);
  ASSERT_EQ(lines.size(), 800u);
  for (int i = 0; i < 800; ++i) ASSERT_EQ(lines[i], std::to_string(i));
}

TEST(CrawlerApp, a_call_posted_after_the_window_is_gone_is_dropped) {
  auto window = make_window(WindowOptions{.sign_in_at_start = false});
  auto relay = [] { LoggerService::get_instance().log("late line"); };
  window.reset();
  std::thread(relay).join();
  pump();  // nothing runs, nothing fails
  SUCCEED();
}

TEST(CrawlerApp, start_hands_the_window_settings_to_the_job) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::Records, probe);
  auto window = make_window(std::move(options));
  window->url_input()->setPlainText("example.com\nhttps://example.com\nother.example/docs\n");
  window->content_selectors_input()->setPlainText(
      "main:#content,.main-content\nbroken line\narea:x,\nmain:#again\nq: a > b , ,c");
  window->depth_input()->selectAll();
  QTest::keyClicks(window->depth_input(), "0");
  window->logs()->clear();

  window->start_button()->click();
  EXPECT_FALSE(window->start_button()->isEnabled());
  EXPECT_TRUE(window->stop_button()->isEnabled());
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  EXPECT_TRUE(window->start_button()->isEnabled());
  EXPECT_FALSE(window->stop_button()->isEnabled());

  EXPECT_EQ(log_lines(*window),
            (std::vector<std::string>{
                "Warning: Invalid content selector format in line: broken line",
                "Using first URL as authentication URL: https://example.com",
                "Starting scraper with the following settings:",
                "URLs:",
                "  - https://example.com",
                "  - https://other.example/docs",
                "Depth: 0, Page Limit: 5",
                "Auth URL: https://example.com",
                "Custom Login Flow: False",
                "Discovery Mode: True",
                "Allow Cross-Domain Crawling: False",
                "Indexing process completed",
            }));
  auto configs = probe->seen();
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0].to_json()["depth"], 0);
  EXPECT_EQ(configs[0].to_json()["content_selectors"].dump(),
            R"({"main":["#again"],"area":["x"],"q":["a > b","c"]})");
  EXPECT_TRUE(configs[0].to_json()["token"].is_null());
}

TEST(CrawlerApp, an_invalid_content_selector_starts_nothing) {
  auto probe = std::make_shared<JobProbe>();
  auto window = make_window(options_with(JobKind::Records, probe));
  window->url_input()->setPlainText("example.com");
  window->content_selectors_input()->setPlainText("main:#content\nside:");
  window->logs()->clear();
  window->start_button()->click();
  pump();
  EXPECT_EQ(log_lines(*window),
            (std::vector<std::string>{"ERROR: Content area 'side' has no selector"}));
  EXPECT_TRUE(window->start_button()->isEnabled());
  EXPECT_FALSE(window->stop_button()->isEnabled());
  EXPECT_TRUE(probe->seen().empty());
}

TEST(CrawlerApp, start_without_a_valid_url_runs_the_error_path_only) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::Records, probe);
  auto window = make_window(std::move(options));
  window->logs()->clear();
  window->start_button()->click();
  EXPECT_FALSE(window->stop_button()->isEnabled());
  pump();
  EXPECT_EQ(log_lines(*window),
            (std::vector<std::string>{"ERROR: No Valid URLs provided to run Crawler"}));
  EXPECT_TRUE(window->start_button()->isEnabled());
  EXPECT_FALSE(window->stop_button()->isEnabled());
  EXPECT_FALSE(window->has_job_thread());
  EXPECT_TRUE(probe->seen().empty());

  // Without discovery mode and without a collection, the error path leaves Start alone.
  window->discovery_mode_checkbox()->click();
  window->start_button()->setEnabled(true);
  window->start_button()->click();
  pump();
  EXPECT_FALSE(window->start_button()->isEnabled());
}

TEST(CrawlerApp, stop_cancels_the_job_and_its_completion_follows) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::WaitsForCancel, probe);
  auto window = make_window(std::move(options));
  window->url_input()->setPlainText("example.com");
  window->start_button()->click();
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "job running"); }));

  window->stop_button()->click();
  EXPECT_TRUE(window->start_button()->isEnabled());
  EXPECT_FALSE(window->stop_button()->isEnabled());
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  auto lines = log_lines(*window);
  EXPECT_EQ(tail(lines, 4),
            (std::vector<std::string>{"Stopping the indexing process...", "Indexing process stopped",
                                      "Operation cancelled", "Indexing process completed"}));
  EXPECT_TRUE(window->start_button()->isEnabled());
  EXPECT_FALSE(window->stop_button()->isEnabled());
  EXPECT_EQ(probe->unwound, 1);
}

TEST(CrawlerApp, a_failing_job_shows_its_error_then_its_completion) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::Fails, probe);
  auto window = make_window(std::move(options));
  window->url_input()->setPlainText("example.com");
  window->start_button()->click();
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  pump();
  EXPECT_EQ(tail(log_lines(*window), 2),
            (std::vector<std::string>{"ERROR: Error: crawl broke", "Indexing process completed"}));
  EXPECT_TRUE(window->start_button()->isEnabled());
  EXPECT_FALSE(window->stop_button()->isEnabled());
  EXPECT_FALSE(window->has_job_thread());
}

TEST(CrawlerApp, an_old_jobs_late_notice_leaves_the_new_jobs_buttons_alone) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::WaitsForCancel, probe);
  auto window = make_window(std::move(options));
  window->url_input()->setPlainText("example.com");
  window->start_button()->click();
  ASSERT_TRUE(pump_until([&] { return probe->running == 1; }));
  // Start again while the first job runs (a sign-in result could have enabled Start).
  window->start_button()->setEnabled(true);
  window->start_button()->click();
  ASSERT_TRUE(pump_until([&] { return probe->running == 2; }));
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  EXPECT_EQ(probe->unwound, 1);
  EXPECT_FALSE(window->start_button()->isEnabled());
  EXPECT_TRUE(window->stop_button()->isEnabled());
  window->stop_button()->click();
}

TEST(CrawlerApp, closing_during_a_job_ends_it_before_the_window_is_gone) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::WaitsForCancel, probe);
  QPointer<CrawlerApp> window = new CrawlerApp(std::move(options));
  window->show();
  window->url_input()->setPlainText("example.com");
  window->start_button()->click();
  ASSERT_TRUE(pump_until([&] { return probe->running == 1; }));
  window->close();
  ASSERT_TRUE(pump_until([&] { return window.isNull(); }));
  EXPECT_EQ(probe->unwound, 1) << "the window waits for the stopped job to unwind";
}

// ---------------------------------------------------------------- a real discovery job

namespace {

class ConfigFile {
 public:
  ConfigFile() {
    dir_ = fs::temp_directory_path() / ("quarn-gui-config-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(path()) << "{}";
  }
  ~ConfigFile() { fs::remove_all(dir_); }
  fs::path path() const { return dir_ / "config.json"; }

 private:
  fs::path dir_;
};

// Names of the live child processes of this process.
std::vector<std::string> child_processes() {
  std::vector<std::string> names;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self && state != "Z") names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

}  // namespace

TEST(CrawlerApp, stop_during_a_real_discovery_job_leaves_no_browser) {
  test_support::VirtualDisplay display;
  std::atomic<bool> slow_page_requested{false};
  test_support::LocalServer server;
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>home</title></head><body><div id='content'>"
                    "<a href='/slow1'>a</a><a href='/slow2'>b</a></div></body></html>",
                    "text/html");
  });
  server.server().Get(R"(/slow\d)", [&](const httplib::Request&, httplib::Response& res) {
    slow_page_requested = true;
    server.hold_for(std::chrono::seconds(60));
    res.set_content("<html><body>late</body></html>", "text/html");
  });
  server.start();
  ConfigFile config;

  WindowOptions options;
  options.sign_in_at_start = false;
  options.address_policy = job::AddressPolicy::AllowLocal;
  scraper::SessionOptions session;
  session.config_path = config.path();
  session.page_timeout = 30000;
  options.job = runner_job(job::JobEnvironment{session, {}});
  auto window = make_window(std::move(options));
  window->url_input()->setPlainText(QString::fromStdString(server.url("/")));
  window->start_button()->click();
  ASSERT_TRUE(pump_until([&] { return slow_page_requested.load(); }))
      << window->logs()->toPlainText().toStdString();

  window->stop_button()->click();
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  pump();
  EXPECT_EQ(tail(log_lines(*window), 2),
            (std::vector<std::string>{"Operation cancelled", "Indexing process completed"}))
      << window->logs()->toPlainText().toStdString();
  EXPECT_TRUE(window->start_button()->isEnabled());
  EXPECT_FALSE(window->stop_button()->isEnabled());
  for (const auto& name : child_processes()) EXPECT_EQ(name.find("chrom"), std::string::npos) << name;

  // Closing the window during a job: the window is gone only after the job closed its browser.
  slow_page_requested = false;
  window->start_button()->click();
  ASSERT_TRUE(pump_until([&] { return slow_page_requested.load(); }));
  QPointer<CrawlerApp> closing = window.release();
  closing->close();
  ASSERT_TRUE(pump_until([&] { return closing.isNull(); }));
  for (const auto& name : child_processes()) EXPECT_EQ(name.find("chrom"), std::string::npos) << name;
  server.stop();
}
