#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/ConsoleLog.h"
#include "log/LoggerService.h"

using quarn::LoggerService;
using namespace quarn::log;

TEST(LoggerService, is_one_instance) {
  EXPECT_EQ(&LoggerService::get_instance(), &LoggerService::get_instance());
}

TEST(LoggerService, prints_to_stdout_until_a_callback_is_set_and_then_only_the_latest_receives) {
  auto& relay = LoggerService::get_instance();
  relay.set_callback({});
  testing::internal::CaptureStdout();
  relay.log("before any window");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Log: before any window\n");

  std::vector<std::string> first, second;
  relay.set_callback([&](const std::string& m) { first.push_back(m); });
  relay.set_callback([&](const std::string& m) { second.push_back(m); });
  testing::internal::CaptureStdout();
  relay.log("\n    Crawl completed in 1.00s:\n        ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, (std::vector<std::string>{"\n    Crawl completed in 1.00s:\n        "}));
  relay.set_callback({});
}

TEST(ConsoleLog, writes_level_component_message_and_drops_debug) {
  ConsoleLog::configure();
  testing::internal::CaptureStderr();
  startup_log.info("All workers finished.");
  scraper_log.debug("never shown");
  scraper_log.warning("Page not found (404): https://a.example/");
  scraper_log.error("two\nlines");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "INFO:crawler.startup:All workers finished.\n"
            "WARNING:crawler.scraper:Page not found (404): https://a.example/\n"
            "ERROR:crawler.scraper:two\nlines\n");
}
