#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WindowTesting.h"
#include "gui/CrawlerApp.h"
#include "gui/LogPane.h"
#include "log/LoggerService.h"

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
  std::thread(relay).join();
  pump();  // nothing runs, nothing fails
  SUCCEED();
}
