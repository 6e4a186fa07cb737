#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WindowTesting.h"
#include "browser/ProfileRegistry.h"
#include "gui/CrawlerApp.h"
#include "gui/LogPane.h"
#include "log/LoggerService.h"
#include "support/LocalServer.h"
#include "support/ProgramRun.h"
#include "support/VirtualDisplay.h"

using namespace quarn;
using namespace quarn::gui;
using namespace quarn::gui::test;

TEST(CrawlerApp, log_lines_keep_the_order_of_their_calls_from_any_thread) {
  auto window = bare_window(WindowOptions{.sign_in_at_start = false});
  window->log(42);
  window->log("two\nlines");
  LoggerService::get_instance().log("through the relay");
  pump();
  EXPECT_EQ(window->widgets().logs()->toPlainText().toStdString(),
            "Switching to Discovery Mode\n42\ntwo\nlines\nthrough the relay\n");

  window->widgets().logs()->clear();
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
  auto window = bare_window(WindowOptions{.sign_in_at_start = false});
  auto relay = [] { LoggerService::get_instance().log("late line"); };
  window.reset();
  testing::internal::CaptureStdout();
  std::thread(relay).join();
  pump();  // the call was dropped: it would run here, on freed controls
  // Neither shown anywhere nor printed instead.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  auto next = bare_window(WindowOptions{.sign_in_at_start = false});
  pump();
  EXPECT_EQ(next->widgets().logs()->toPlainText().toStdString(), "Switching to Discovery Mode\n");
}

namespace {

// The browser profiles under /tmp that carry this pid.
std::vector<std::filesystem::path> profiles_of(pid_t pid) {
  const std::string own = std::string(browser::ProfileRegistry::prefix) + std::to_string(pid) + "-";
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
    if (entry.path().filename().string().starts_with(own)) found.push_back(entry.path());
  return found;
}

}  // namespace

TEST(CrawlerApp,
     closing_during_the_sign_in_leaves_no_browser_profile_and_start_up_clears_old_ones) {
  // A profile that a killed earlier run left behind.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::filesystem::path left =
      std::filesystem::path("/tmp") /
      (std::string(browser::ProfileRegistry::prefix) + std::to_string(gone) + "-T3stAA");
  std::filesystem::create_directories(left);
  std::ofstream(left / "Cookies") << "session=1";

  // A portal whose sign-in page the person never leaves.
  test_support::LocalServer portal;
  portal.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>Sign in here</body></html>", "text/html");
  });
  portal.start();
  test_support::VirtualDisplay display;  // for the visible sign-in browser
  ::setenv("QUARN_HOME_URL", portal.url("/").c_str(), 1);
  test_support::ProgramRun program(QUARN_INDEXER_PATH, {});
  ::unsetenv("QUARN_HOME_URL");
  const pid_t pid = program.pid();

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (profiles_of(pid).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(profiles_of(pid).empty()) << program.err();
  EXPECT_FALSE(std::filesystem::exists(left)) << "the earlier run's profile is still there";
  // The person closes the window while the sign-in browser is open (here: the session ends).
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0) << program.err();
  EXPECT_TRUE(profiles_of(pid).empty());
  EXPECT_TRUE(test_support::ProgramRun::no_browser_left()) << "the sign-in browser outlived it";
  portal.stop();
  std::filesystem::remove_all(left);
}
