/*
 * Clicks the window's Start and Stop buttons and checks the log lines, the buttons' enabled state
 * and what the job received. options_with swaps in a job function that records its settings in a
 * shared JobProbe and then finishes, sleeps or throws, and a fake name table for resolving hosts.
 * Jobs run on their own thread and their results reach the window through its event loop, so tests
 * pump before they read a job's outcome. The last test runs the program's own job against a local
 * server and looks for leftover browser processes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "WindowTesting.h"
#include "gui/BoundedSpinBox.h"
#include "gui/CrawlerApp.h"
#include "gui/JobFunction.h"
#include "gui/LogPane.h"
#include "runtime/Clock.h"
#include "support/LocalServer.h"
#include "support/VirtualDisplay.h"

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

// Raises running before it logs and sleeps, so a test that waits for running == 1 or for the "job
// running" line knows the job is under way when it presses Stop.
runtime::Awaitable<void> wait_to_be_cancelled(std::shared_ptr<JobProbe> probe, LogUi log_ui) {
  ++probe->running;
  log_ui("job running");
  // Its destructor runs when the coroutine's frame is left, whether by an exception or by
  // destroying the suspended coroutine, so unwound shows that the cancelled job cleaned up its
  // locals.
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

// The settings are recorded for all three kinds; the kind picks what follows: Records finishes at
// once, WaitsForCancel sleeps until it is stopped, Fails throws.
enum class JobKind { Records, WaitsForCancel, Fails };

runtime::Awaitable<void> finish_at_once() {
  co_return;
}

// The job lambda is an ordinary function that returns a coroutine made elsewhere. The waiting
// coroutine therefore owns the probe and log_ui as parameters and does not depend on the lambda's
// captures, which a coroutine lambda would reach only through the lambda object.
WindowOptions options_with(JobKind kind, std::shared_ptr<JobProbe> probe) {
  WindowOptions options;
  options.sign_in_at_start = false;
  // A name outside this table fails to resolve, which the refused-URL test relies on with
  // unknown.example.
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

}  // namespace

TEST(JobControls, start_hands_the_window_settings_to_the_job) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::Records, probe);
  auto window = bare_window(std::move(options));
  window->widgets().url_input()->setPlainText(
      "example.com\nhttps://example.com\nother.example/docs\n");
  // Traced to the JSON below: "broken line" has no colon and is skipped with a warning; the second
  // main replaces #content and .main-content with #again yet keeps main's place in front;
  // "area:x," drops the empty part after the comma; "a > b , ,c" is split and trimmed into "a > b"
  // and "c".
  window->widgets().content_selectors_input()->setPlainText(
      "main:#content,.main-content\nbroken line\narea:x,\nmain:#again\nq: a > b , ,c");
  // Selecting the old value first makes the typed 0 replace it; otherwise the digit would be added
  // to what is there.
  window->widgets().depth_input()->selectAll();
  QTest::keyClicks(window->widgets().depth_input(), "0");
  window->widgets().logs()->clear();

  window->widgets().start_button()->click();
  // Read before any pump, these show the state that the click itself sets; the completion can
  // switch the buttons back only once the event loop runs.
  EXPECT_FALSE(window->widgets().start_button()->isEnabled());
  EXPECT_TRUE(window->widgets().stop_button()->isEnabled());
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());

  EXPECT_EQ(log_lines(*window), (std::vector<std::string>{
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

// A line that names an area but gives no selector stops the start, unlike the line without a colon
// in the test above, which is only skipped. The valid main line does not save it: the probe sees
// no job.
TEST(JobControls, an_invalid_content_selector_starts_nothing) {
  auto probe = std::make_shared<JobProbe>();
  auto window = bare_window(options_with(JobKind::Records, probe));
  window->widgets().url_input()->setPlainText("example.com");
  window->widgets().content_selectors_input()->setPlainText("main:#content\nside:");
  window->widgets().logs()->clear();
  window->widgets().start_button()->click();
  pump();
  EXPECT_EQ(log_lines(*window),
            (std::vector<std::string>{"ERROR: Content area 'side' has no selector"}));
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  EXPECT_TRUE(probe->seen().empty());
}

// The refusal's own line stays as it is; the next says which rule refused the address, so the
// person knows what to change. The good URL still starts its job.
TEST(JobControls, a_refused_start_url_is_followed_by_the_rule_that_refused_it) {
  auto probe = std::make_shared<JobProbe>();
  auto window = bare_window(options_with(JobKind::Records, probe));
  window->widgets().url_input()->setPlainText("http://example.com\nunknown.example\nexample.com");
  window->widgets().logs()->clear();
  window->widgets().start_button()->click();
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  std::vector<std::string> lines = log_lines(*window);
  ASSERT_GE(lines.size(), 4u);
  // Compares just the first four lines, two for each refused address, because the accepted URL's
  // settings and completion lines follow them.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{
                "ERROR: Invalid URL scheme 'http' for URL: http://example.com, Valid Schemes: "
                "[https] ",
                "ERROR: Only https start URLs are crawled, and this one's scheme is 'http'",
                "ERROR: Prohibited URL: https://unknown.example",
                "ERROR: The name 'unknown.example' does not resolve to an IPv4 address"}));
  ASSERT_EQ(probe->seen().size(), 1u);
}

TEST(JobControls, start_without_a_valid_url_runs_the_error_path_only) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::Records, probe);
  auto window = bare_window(std::move(options));
  window->widgets().logs()->clear();
  window->widgets().start_button()->click();
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  pump();
  EXPECT_EQ(log_lines(*window),
            (std::vector<std::string>{"ERROR: No Valid URLs provided to run Crawler"}));
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  EXPECT_FALSE(window->jobs().has_job_thread());
  EXPECT_TRUE(probe->seen().empty());

  // Without discovery mode and without a collection, the error path leaves Start alone.
  window->widgets().discovery_mode_checkbox()->click();
  window->widgets().start_button()->setEnabled(true);
  window->widgets().start_button()->click();
  pump();
  // Start went off with the click and stays off: unlike the discovery-mode run above, the error
  // does not switch it on again.
  EXPECT_FALSE(window->widgets().start_button()->isEnabled());
}

TEST(JobControls, start_in_upload_mode_without_a_collection_writes_one_error_and_starts_nothing) {
  auto probe = std::make_shared<JobProbe>();
  auto window = bare_window(options_with(JobKind::WaitsForCancel, probe));
  window->widgets().url_input()->setPlainText("example.com");
  // A discovery job, during which discovery mode is unticked; Stop enables Start again.
  window->widgets().start_button()->click();
  ASSERT_TRUE(pump_until([&] { return probe->running == 1; }));
  window->widgets().discovery_mode_checkbox()->click();
  window->widgets().stop_button()->click();
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  ASSERT_TRUE(window->widgets().start_button()->isEnabled());
  // Lets calls still queued from the first job reach the log before it is cleared, so the next
  // comparison sees the second click's lines alone.
  pump();
  window->widgets().logs()->clear();

  window->widgets().start_button()->click();
  pump();
  EXPECT_EQ(log_lines(*window),
            (std::vector<std::string>{"ERROR: No collection selected. Select a collection to "
                                      "upload to, or switch on Discovery Mode."}));
  EXPECT_EQ(probe->seen().size(), 1u) << "a second job was started";
  EXPECT_FALSE(window->jobs().has_job_thread());
  EXPECT_FALSE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
}

TEST(JobControls, stop_cancels_the_job_and_its_completion_follows) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::WaitsForCancel, probe);
  auto window = bare_window(std::move(options));
  window->widgets().url_input()->setPlainText("example.com");
  window->widgets().start_button()->click();
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "job running"); }));

  window->widgets().stop_button()->click();
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  auto lines = log_lines(*window);
  // The first two lines are the window's own, written for the click; the other two come from the
  // job's end. So the log says "stopped" before the cancellation has come through.
  EXPECT_EQ(tail(lines, 4), (std::vector<std::string>{
                                "Stopping the indexing process...", "Indexing process stopped",
                                "Operation cancelled", "Indexing process completed"}));
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  EXPECT_EQ(probe->unwound, 1);
}

TEST(JobControls, a_failing_job_shows_its_error_then_its_completion) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::Fails, probe);
  auto window = bare_window(std::move(options));
  window->widgets().url_input()->setPlainText("example.com");
  window->widgets().start_button()->click();
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  pump();
  // The text is prefixed twice: the worker turns "crawl broke" into "Error: crawl broke", and the
  // window puts "ERROR: " in front of it.
  EXPECT_EQ(tail(log_lines(*window), 2),
            (std::vector<std::string>{"ERROR: Error: crawl broke", "Indexing process completed"}));
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  EXPECT_FALSE(window->jobs().has_job_thread());
}

TEST(JobControls, an_old_jobs_late_notice_leaves_the_new_jobs_buttons_alone) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::WaitsForCancel, probe);
  auto window = bare_window(std::move(options));
  window->widgets().url_input()->setPlainText("example.com");
  window->widgets().start_button()->click();
  ASSERT_TRUE(pump_until([&] { return probe->running == 1; }));
  // Start again while the first job runs (a sign-in result could have enabled Start).
  window->widgets().start_button()->setEnabled(true);
  window->widgets().start_button()->click();
  ASSERT_TRUE(pump_until([&] { return probe->running == 2; }));
  // Only the first job can have written this line, as the second is still sleeping. Starting the
  // second cancelled the first, hence unwound is 1 while running has reached 2, and the buttons
  // must still show a running job.
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  EXPECT_EQ(probe->unwound, 1);
  EXPECT_FALSE(window->widgets().start_button()->isEnabled());
  EXPECT_TRUE(window->widgets().stop_button()->isEnabled());
  window->widgets().stop_button()->click();
}

TEST(JobControls, closing_during_a_job_ends_it_before_the_window_is_gone) {
  auto probe = std::make_shared<JobProbe>();
  auto options = options_with(JobKind::WaitsForCancel, probe);
  // QPointer turns null when the window is deleted. The test never deletes it, so close() has to
  // lead to that deletion, which the wait below detects.
  QPointer<CrawlerApp> window = new CrawlerApp(std::move(options));
  window->show();
  window->widgets().url_input()->setPlainText("example.com");
  window->widgets().start_button()->click();
  ASSERT_TRUE(pump_until([&] { return probe->running == 1; }));
  window->close();
  ASSERT_TRUE(pump_until([&] { return window.isNull(); }));
  EXPECT_EQ(probe->unwound, 1) << "the window waits for the stopped job to unwind";
}

// ---------------------------------------------------------------- a real discovery job

namespace {

// Owns a directory with an empty JSON config for the real job. The pid in its name keeps test
// processes that run side by side apart; the destructor removes the whole directory.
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
    // Skips entries without a readable stat line: those that are not processes, and processes that
    // ended since the listing.
    if (!std::getline(stat, line)) continue;
    auto open = line.find('(');
    // The name stands in parentheses and may hold spaces or a ')' itself, so the last ')' ends it.
    // From "42 (a) b) S 7", open is 3 and close is 8: the name is "a) b", and the rest from index
    // 10 reads state S and parent 7.
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    // State Z is a child that has exited but has not been waited for, so it does not count as
    // live.
    if (parent == self && state != "Z") names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

}  // namespace

TEST(JobControls, stop_during_a_real_discovery_job_leaves_no_browser) {
  test_support::VirtualDisplay display;
  std::atomic<bool> slow_page_requested{false};
  test_support::LocalServer server;
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>home</title></head><body><div id='content'>"
        "<a href='/slow1'>a</a><a href='/slow2'>b</a></div></body></html>",
        "text/html");
  });
  server.server().Get(R"(/slow\d)", [&](const httplib::Request&, httplib::Response& res) {
    slow_page_requested = true;
    // Holds the reply so that Stop arrives while the browser is still waiting for a page.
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
  options.job = runner_job(job::JobEnvironment{session, {}});
  auto window = bare_window(std::move(options));
  window->widgets().url_input()->setPlainText(QString::fromStdString(server.url("/")));
  window->widgets().start_button()->click();
  ASSERT_TRUE(pump_until([&] { return slow_page_requested.load(); }))
      << window->widgets().logs()->toPlainText().toStdString();

  window->widgets().stop_button()->click();
  ASSERT_TRUE(pump_until([&] { return has_line(*window, "Indexing process completed"); }));
  pump();
  EXPECT_EQ(tail(log_lines(*window), 2),
            (std::vector<std::string>{"Operation cancelled", "Indexing process completed"}))
      << window->widgets().logs()->toPlainText().toStdString();
  EXPECT_TRUE(window->widgets().start_button()->isEnabled());
  EXPECT_FALSE(window->widgets().stop_button()->isEnabled());
  for (const auto& name : child_processes())
    EXPECT_EQ(name.find("chrom"), std::string::npos) << name;

  // Closing the window during a job: the window is gone only after the job closed its browser.
  slow_page_requested = false;
  window->widgets().start_button()->click();
  ASSERT_TRUE(pump_until([&] { return slow_page_requested.load(); }));
  // release() gives up ownership, because close() leads to the window's own deletion and the
  // unique_ptr would delete it a second time.
  QPointer<CrawlerApp> closing = window.release();
  closing->close();
  ASSERT_TRUE(pump_until([&] { return closing.isNull(); }));
  for (const auto& name : child_processes())
    EXPECT_EQ(name.find("chrom"), std::string::npos) << name;
  server.stop();
}
