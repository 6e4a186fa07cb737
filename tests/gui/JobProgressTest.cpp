/*
 * Runs the program's own crawl job against a local web server and checks the progress panel, the
 * log and the written report. window_for builds the window with a report directory under TempDir
 * and a callback that records which report it was asked to open. Each test holds back one page so
 * that a job can be examined halfway: the first then runs to completion, the second is stopped.
 * The window is declared last, so it is destroyed before the server, the directory and the opened
 * list that it uses.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "WindowTesting.h"
#include "gui/BoundedSpinBox.h"
#include "gui/CrawlerApp.h"
#include "gui/JobFunction.h"
#include "gui/ProgressPanel.h"
#include "support/LocalServer.h"
#include "support/VirtualDisplay.h"

using namespace quarn;
using namespace quarn::gui;
using namespace quarn::gui::test;
namespace fs = std::filesystem;

namespace {

// Names the directory after the pid, so test processes running at once do not share it, and
// removes it with its reports on destruction.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("quarn-gui-progress-" + std::to_string(::getpid()));
    fs::create_directories(path_);
    std::ofstream(path_ / "config.json") << "{}";
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A window that runs the program's own job on local sites, writing its reports into `dir`.
std::unique_ptr<CrawlerApp> window_for(const TempDir& dir, std::vector<fs::path>& opened) {
  WindowOptions options;
  options.sign_in_at_start = false;
  options.address_policy = job::AddressPolicy::AllowLocal;
  job::JobEnvironment environment;
  environment.session.config_path = dir.path() / "config.json";
  environment.report_directory = dir.path() / "reports";
  options.job = runner_job(std::move(environment));
  options.open_report = [&opened](const fs::path& file) { opened.push_back(file); };
  return bare_window(std::move(options));
}

// Returns the first line that starts with the text, or an empty string if none does; the callers
// assert on that before they cut a path out of it.
std::string line_starting(const CrawlerApp& window, const std::string& start) {
  for (const auto& line : log_lines(window))
    if (line.starts_with(start)) return line;
  return {};
}

// With an empty list the page has no links, so the crawl finds nothing further there; the tests
// use that for the leaf pages.
std::string page_with_links(const std::vector<std::string>& paths) {
  std::string html = "<html><head><title>t</title></head><body><div id='content'>";
  for (const auto& path : paths) html += "<a href='" + path + "'>x</a>";
  return html + "</div></body></html>";
}

}  // namespace

// The window signs in at its first start URL, in a visible browser: hence the display.
TEST(JobProgress, a_job_moves_the_bar_and_counters_and_ends_completed) {
  test_support::VirtualDisplay display;
  std::atomic<bool> release{false};
  test_support::LocalServer server;
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page_with_links({"/p1", "/p2", "/p3", "/p4"}), "text/html");
  });
  server.server().Get(R"(/p\d)", [&](const httplib::Request& req, httplib::Response& res) {
    // The third page waits until the window has shown the first two.
    if (req.path == "/p3") {
      // Gives up after 3000 waits of 20 ms, 60 seconds in all, so a test that fails before it sets
      // release does not hold the reply for good.
      for (int i = 0; i < 3000 && !release; ++i) server.hold_for(std::chrono::milliseconds(20));
    }
    res.set_content(page_with_links({}), "text/html");
  });
  server.start();
  TempDir dir;
  std::vector<fs::path> opened;
  auto window = window_for(dir, opened);
  ProgressPanel& panel = *window->widgets().progress();
  EXPECT_TRUE(panel.isHidden()) << "nothing to show before the first Start";
  EXPECT_FALSE(window->widgets().open_report_button()->isEnabled());

  window->widgets().url_input()->setPlainText(QString::fromStdString(server.url("/")));
  window->widgets().start_button()->click();
  EXPECT_FALSE(panel.isHidden());
  // /p3 is still held here, so the job cannot complete while the mid-job checks run.
  ASSERT_TRUE(pump_until([&] { return panel.figures().crawled >= 2; }))
      << window->widgets().logs()->toPlainText().toStdString();
  // Mid-job: the bar has moved, and runs over the page limit while pages are still queued.
  const int value_mid_job = panel.bar()->value();
  EXPECT_GE(value_mid_job, 2);
  EXPECT_EQ(panel.bar()->maximum(), 5);
  EXPECT_FALSE(panel.frozen());
  EXPECT_TRUE(panel.counters()->text().startsWith("Crawled "));
  release = true;

  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  pump();
  EXPECT_EQ(panel.outcome(), QString("Completed"));
  // Five pages: the home page and its four links, which is also the page limit, so the bar ends
  // exactly full.
  EXPECT_EQ(panel.bar()->value(), 5);
  EXPECT_EQ(panel.bar()->maximum(), 5);
  EXPECT_EQ(panel.bar()->text(), "Completed: 5 of 5 pages");
  EXPECT_TRUE(panel.counters()->text().startsWith("Crawled 5 · Failed 0 · Duplicates skipped 0 · "))
      << panel.counters()->text().toStdString();
  EXPECT_FALSE(panel.counters()->text().contains("Uploaded")) << "discovery mode uploads nothing";

  // The report: a log line with its path, and Open report opens that file.
  const std::string written = line_starting(*window, "Report written: ");
  ASSERT_FALSE(written.empty());
  // Cuts off the 16-character "Report written: " prefix; what is left is the path of the report,
  // whose JSON twin differs only in its extension.
  const fs::path report = written.substr(std::string("Report written: ").size());
  EXPECT_EQ(report.parent_path(), dir.path() / "reports");
  EXPECT_TRUE(fs::exists(report));
  EXPECT_TRUE(fs::exists(fs::path(report).replace_extension(".json")));
  ASSERT_TRUE(window->widgets().open_report_button()->isEnabled());
  window->widgets().open_report_button()->click();
  EXPECT_EQ(opened, std::vector<fs::path>{report});
  server.stop();
}

TEST(JobProgress, a_stopped_job_ends_stopped_with_its_figures) {
  test_support::VirtualDisplay display;
  test_support::LocalServer server;
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page_with_links({"/slow"}), "text/html");
  });
  server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    server.hold_for(std::chrono::seconds(60));
    res.set_content(page_with_links({}), "text/html");
  });
  server.start();
  TempDir dir;
  std::vector<fs::path> opened;
  auto window = window_for(dir, opened);
  ProgressPanel& panel = *window->widgets().progress();
  window->widgets().url_input()->setPlainText(QString::fromStdString(server.url("/")));
  window->widgets().start_button()->click();
  // Exactly 1, the home page: /slow is held, so the figure cannot move on before Stop is clicked.
  ASSERT_TRUE(pump_until([&] { return panel.figures().crawled == 1; }))
      << window->widgets().logs()->toPlainText().toStdString();

  window->widgets().stop_button()->click();
  EXPECT_EQ(panel.outcome(), QString("Stopped"));
  // A copy of the figures as they stood at the click, to be compared again after the job has
  // unwound.
  const job::JobProgress at_stop = panel.figures();
  EXPECT_EQ(at_stop.crawled, 1);
  EXPECT_TRUE(panel.bar()->text().startsWith("Stopped: ")) << panel.bar()->text().toStdString();

  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  pump();
  // The unwinding job's last figures and its completion notice change nothing.
  EXPECT_EQ(panel.outcome(), QString("Stopped"));
  EXPECT_EQ(panel.figures(), at_stop);
  EXPECT_EQ(tail(log_lines(*window), 2),
            (std::vector<std::string>{"Operation cancelled", "Indexing process completed"}));
  // A stopped job has its report too, saying so.
  const std::string written = line_starting(*window, "Report written: ");
  ASSERT_FALSE(written.empty());
  const fs::path report = written.substr(std::string("Report written: ").size());
  auto json = nlohmann::json::parse(read(fs::path(report).replace_extension(".json")));
  EXPECT_EQ(json["outcome"], "Stopped");
  EXPECT_EQ(json["totals"]["crawled"], 1);

  // The next Start shows the new job from zero.
  window->widgets().start_button()->click();
  EXPECT_FALSE(panel.frozen());
  EXPECT_EQ(panel.figures().crawled, 0);
  window->widgets().stop_button()->click();
  // The first job's completion line is still in the log, so has_line would be true at once; two
  // lines mean that the second job has ended too.
  ASSERT_TRUE(pump_until([&] {
    const auto lines = log_lines(*window);
    return std::count(lines.begin(), lines.end(), "Indexing process completed") == 2;
  }));
  server.stop();
}
