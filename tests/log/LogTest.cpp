/*
 * Exercises the process-wide line relay, the sink type that takes a line with its kind, and the
 * console records written to standard error. The relay's callback slot, the console's status line
 * and its hiding level outlive a single test, so a test that changes one puts it back before it
 * ends. Output is checked by capturing standard output or standard error around the calls and
 * comparing the whole text. The tests that depend on QUARN_DEBUG run their body in a child process
 * and check its exit code and output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log/ConsoleLog.h"
#include "log/LineSink.h"
#include "log/LoggerService.h"

using quarn::LoggerService;
using quarn::log::LineKind;
using quarn::log::LineSink;
using namespace quarn::log;

TEST(LoggerService, is_one_instance) {
  EXPECT_EQ(&LoggerService::get_instance(), &LoggerService::get_instance());
}

TEST(LoggerService, prints_to_stdout_until_a_callback_is_set_and_then_only_the_latest_receives) {
  auto& relay = LoggerService::get_instance();
  // An empty callback brings back printing. It is set first because the instance is shared and an
  // earlier test could have left something in the slot.
  relay.set_callback({});
  testing::internal::CaptureStdout();
  relay.log("before any window");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Log: before any window\n");

  std::vector<std::string> first, second;
  relay.set_callback([&](const std::string& m) { first.push_back(m); });
  // Setting a callback replaces the previous one instead of adding to it, so the first list has to
  // stay empty.
  relay.set_callback([&](const std::string& m) { second.push_back(m); });
  testing::internal::CaptureStdout();
  // The surrounding line feeds and blanks must reach the callback unchanged, and without the "Log:
  // " prefix that printing adds.
  relay.log("\n    Crawl completed in 1.00s:\n        ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, (std::vector<std::string>{"\n    Crawl completed in 1.00s:\n        "}));
  // The slot outlives this test while the lambda refers to its local vectors, so it has to be
  // emptied before they go out of scope.
  relay.set_callback({});
}

TEST(LoggerService, hands_each_line_on_with_the_kind_its_writer_gave) {
  auto& relay = LoggerService::get_instance();
  std::vector<std::pair<std::string, LineKind>> lines;
  relay.set_callback(
      [&](const std::string& text, LineKind kind) { lines.emplace_back(text, kind); });
  // With no kind given the line counts as Info, which the expected list below relies on.
  relay.log("Successfully uploaded a");
  relay.log("Failed to upload content of b: gone", LineKind::Failure);
  relay.set_callback({});
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, LineKind>>{
                       {"Successfully uploaded a", LineKind::Info},
                       {"Failed to upload content of b: gone", LineKind::Failure}}));
}

// A terminal command sets the slot for its run and empties it afterwards while job threads
// may still be writing; no line may be lost or delivered to a callback already replaced.
TEST(LoggerService, the_slot_may_be_replaced_while_other_threads_log) {
  auto& relay = LoggerService::get_instance();
  // The callbacks can be called from several writer threads, so plain integers would be a data
  // race.
  std::atomic<int> first{0}, second{0};
  relay.set_callback([&](const std::string&) { ++first; });
  constexpr int kThreads = 3, kLines = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&relay] {
      for (int i = 0; i < kLines; ++i) relay.log("line");
    });
  // Each round swaps twice, 400 replacements in all. The slot is not emptied in between, so every
  // line finds one of the two callbacks.
  for (int i = 0; i < 200; ++i) {
    relay.set_callback([&](const std::string&) { ++second; });
    relay.set_callback([&](const std::string&) { ++first; });
  }
  // The writers must finish before the slot is emptied. A line logged after that would go to
  // standard output and be missing from the sum.
  for (auto& writer : writers) writer.join();
  relay.set_callback({});
  // How the 3 * 2000 = 6000 lines split between the callbacks depends on timing, so only their sum
  // is fixed.
  EXPECT_EQ(first + second, kThreads * kLines);
}

TEST(LoggerService, a_callback_may_replace_the_slot_while_it_is_being_called) {
  auto& relay = LoggerService::get_instance();
  std::vector<std::string> seen;
  // The callback empties the slot it was called from. A relay that held an ordinary mutex during
  // the call could deadlock here.
  relay.set_callback([&](const std::string& m) {
    // The line is stored before the slot is emptied, so the captured references are not used after
    // the replacement.
    seen.push_back(m);
    relay.set_callback({});
  });
  relay.log("last for the callback");
  testing::internal::CaptureStdout();
  relay.log("to standard output");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Log: to standard output\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"last for the callback"}));
}

TEST(LineSink, a_sink_for_the_text_alone_gets_every_line_and_an_empty_one_drops_them) {
  std::vector<std::string> texts;
  // A callable that takes only the text is accepted, and the kind is dropped when it is called.
  LineSink text_only = [&](const std::string& text) { texts.push_back(text); };
  text_only("one");
  text_only("two", LineKind::Failure);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));

  // Calling an empty std::function throws std::bad_function_call, so the sink has to take over the
  // emptiness instead of wrapping the function as something callable.
  LineSink from_empty = std::function<void(const std::string&)>();
  EXPECT_FALSE(from_empty);
  from_empty("dropped", LineKind::Failure);  // neither calls nor throws
  EXPECT_FALSE(LineSink());
}

TEST(ConsoleLog, writes_level_component_message_and_drops_debug) {
  ConsoleLog::configure();
  testing::internal::CaptureStderr();
  startup_log.info("All workers finished.");
  // Expected to be dropped because the threshold is Info, which holds as long as the tests run
  // with QUARN_DEBUG unset, empty or "0".
  scraper_log.debug("never shown");
  scraper_log.warning("Page not found (404): https://a.example/");
  // A line feed inside a message is written as it is, so only the first line of such a record
  // carries the level and component.
  scraper_log.error("two\nlines");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "INFO:crawler.startup:All workers finished.\n"
            "WARNING:crawler.scraper:Page not found (404): https://a.example/\n"
            "ERROR:crawler.scraper:two\nlines\n");
}

TEST(ConsoleLog, a_status_line_never_shares_a_line_with_a_record_or_a_command_line) {
  ConsoleLog::configure();
  testing::internal::CaptureStderr();
  // The status text is written after a carriage return and without a line feed. Any other output
  // must first send "\r\033[K", which returns to the first column and erases the line, and then
  // draw the status again.
  ConsoleLog::set_status_line("pages crawled: 1 (limit 12)");
  startup_log.info("Discovery Mode: Successfully crawled https://a.example/");
  ConsoleLog::write_around_status([] { std::fputs("a line of the command's own\n", stderr); });
  // Replacing the text erases the old one first, so a shorter text would leave no remains behind
  // it.
  ConsoleLog::set_status_line("pages crawled: 2 (limit 12)");
  // An empty text erases the line and ends the redrawing: the next record comes out without any
  // control characters.
  ConsoleLog::set_status_line("");
  startup_log.info("after the status line is gone");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\rpages crawled: 1 (limit 12)"
            "\r\033[KINFO:crawler.startup:Discovery Mode: Successfully crawled https://a.example/\n"
            "\rpages crawled: 1 (limit 12)"
            "\r\033[Ka line of the command's own\n"
            "\rpages crawled: 1 (limit 12)"
            "\r\033[K\rpages crawled: 2 (limit 12)"
            "\r\033[K"
            "INFO:crawler.startup:after the status line is gone\n");
}

TEST(ConsoleLog, a_command_can_hide_the_records_its_own_lines_repeat) {
  ConsoleLog::configure();
  testing::internal::CaptureStderr();
  ConsoleLog::hide_below(Level::Error);
  startup_log.info("Discovery Mode: Successfully crawled https://a.example/");
  scraper_log.warning("Page not found (404): https://a.example/x");
  scraper_log.error("Failed to crawl https://a.example/y after 3 attempts: timed out");
  // The level holds for the whole process, so it is lowered again here. Otherwise later tests
  // would miss their Info and Warning records.
  ConsoleLog::hide_below(Level::Debug);
  startup_log.info("shown again");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR:crawler.scraper:Failed to crawl https://a.example/y after 3 attempts: timed "
            "out\n"
            "INFO:crawler.startup:shown again\n");
}

TEST(ConsoleLog, only_a_set_and_nonzero_QUARN_DEBUG_lowers_the_threshold_to_debug) {
  struct Case {
    const char* value;
    Level threshold;
  };
  // The value is compared as text and not as a number: only "0" itself switches debugging off
  // besides an empty or missing value, so "00" switches it on.
  const std::vector<Case> cases = {
      {nullptr, Level::Info}, {"", Level::Info},     {"0", Level::Info},
      {"1", Level::Debug},    {"yes", Level::Debug}, {"00", Level::Debug},
  };
  for (const Case& c : cases) {
    // The value may be null, which cannot be streamed as text, so a readable substitute is traced.
    SCOPED_TRACE(c.value ? c.value : "(not set)");
    EXPECT_EQ(ConsoleLog::threshold_for(c.value), c.threshold);
  }
}

// The switch is read once per process, so each setting gets a process of its own.
TEST(ConsoleLogDeathTest, debug_lines_show_with_QUARN_DEBUG_set) {
  // The threadsafe style starts the test program anew for the child. A plain fork would inherit a
  // switch that an earlier test had already caused to be read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("QUARN_DEBUG", "1", 1);
        scraper_log.debug("Skipping duplicate URL: https://a.example/");
        scraper_log.debug_with([] { return std::string("Processing URL: https://a.example/b"); });
        startup_log.info("All workers finished.");
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      testing::HasSubstr("DEBUG:crawler.scraper:Skipping duplicate URL: https://a.example/\n"
                         "DEBUG:crawler.scraper:Processing URL: https://a.example/b\n"
                         "INFO:crawler.startup:All workers finished.\n"));
}

TEST(ConsoleLogDeathTest, debug_lines_are_neither_shown_nor_built_without_QUARN_DEBUG) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("QUARN_DEBUG");
        bool built = false;
        scraper_log.debug("Skipping duplicate URL: https://a.example/");
        scraper_log.debug_with([&] {
          // The flag lives in the child process and cannot be read by the parent, so it is
          // reported through the Info line that follows.
          built = true;
          return std::string("Processing URL: https://a.example/b");
        });
        startup_log.info(built ? "built" : "not built");
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::HasSubstr("INFO:crawler.startup:not built\n"),
                     testing::Not(testing::HasSubstr("DEBUG"))));
}
