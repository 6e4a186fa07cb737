// Answers that are no pages: files the browser saves instead of showing, and what a viewer's
// document still asks for once the crawl has gone on to the next page.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/BrowserError.h"
#include "browser/BrowserLayer.h"
#include "browser/Page.h"
#include "runtime/EventLoop.h"
#include "scraper/CrawlRun.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::runtime::Awaitable;
using quarn::runtime::StreamControl;
using quarn::scraper::test_crawl::small_crawl;

namespace {

struct Crawled : quarn::scraper::test_crawl::Crawl {
  std::map<std::string, std::string> skipped;  // URL -> why
};

// One crawl in the shared browser.
Crawled crawl(ScraperSettings settings) {
  Crawled crawled{quarn::scraper::test_crawl::crawl(std::move(settings)), {}};
  for (const auto& page : crawled.failures)
    crawled.skipped[page.url] = page.skipped.value_or("(not skipped)");
  return crawled;
}

struct SavedFile {
  const char* path;
  const char* type;
  const char* disposition;  // empty for none
  const char* skipped;      // why it is no page, or empty for a page
};

}  // namespace

TEST(NonPage, files_the_browser_saves_are_skipped_at_their_answer_and_asked_for_once) {
  const std::vector<SavedFile> files = {
      {"/notes.txt", "text/plain", "attachment; filename=\"notes.txt\"", "download (attachment)"},
      {"/report.html", "text/html", "attachment", "download (attachment)"},
      {"/table.csv", "text/csv", "", "content type text/csv"},
      {"/meeting.ics", "text/calendar", "", "content type text/calendar"},
      {"/card.vcf", "text/x-vcard", "", "content type text/x-vcard"},
      {"/shown.txt", "text/plain", "inline; filename=\"shown.txt\"", ""},
  };
  test_support::LocalServer server;
  server.count_requests();
  for (const auto& file : files) {
    server.server().Get(file.path, [file](const httplib::Request&, httplib::Response& res) {
      if (*file.disposition) res.set_header("Content-Disposition", file.disposition);
      res.set_content("a,b\n1,2\n", file.type);
    });
  }
  server.start();
  ScraperSettings settings = small_crawl();
  for (const auto& file : files) settings.crawl.urls.push_back(server.url(file.path));
  settings.crawl.workers = 2;
  settings.crawl.page_timeout = std::chrono::milliseconds(10000);
  settings.retry_backoff_base = 0.05;
  auto crawled = crawl(settings);

  std::map<std::string, std::string> expected_skips;
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    // One request: no second navigation, no retry.
    EXPECT_EQ(server.requests_for(file.path), 1);
    if (*file.skipped) expected_skips[server.url(file.path)] = file.skipped;
  }
  EXPECT_EQ(crawled.skipped, expected_skips);
  ASSERT_EQ(crawled.records.size(), 1u);
  EXPECT_NE(crawled.records.begin()->second.content.find("a,b"), std::string::npos);
  EXPECT_EQ(crawled.stats.not_pages_skipped, 5);
  EXPECT_EQ(crawled.stats.failed, 0);
}

// The crawl goes on at a video's answer, before its document commits. The next page's server
// holds its answer back, so the video's document commits meanwhile and its player asks for the
// file (a request the server holds too) while the next page is on its way. Once that page
// replaces the video, the browser ends the player's request without a word; the page's wait
// for a quiet network must not wait for it.
TEST(NonPage, a_request_of_a_viewer_left_behind_does_not_hold_up_the_next_page) {
  test_support::LocalServer server;
  auto& s = server.server();
  s.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.count_requests();
  s.Get("/clip.mp4", [&server](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Range")) server.hold_for(std::chrono::seconds(30));  // the player's
    res.set_content(std::string(64, '\0'), "video/mp4");
  });
  s.Get("/after", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    res.set_content("<html><head><title>after</title></head><body>after</body></html>",
                    "text/html");
  });
  server.start();
  std::optional<browser::Response> video;
  std::optional<browser::Response> after;
  std::string failure;
  runtime::EventLoop loop;
  loop.run_until_complete(
      [](test_support::LocalServer& server, std::optional<browser::Response>& video,
         std::optional<browser::Response>& after, std::string& failure) -> Awaitable<void> {
        browser::BrowserLayer layer;
        auto browser = co_await layer.launch(browser::Visibility::Headless);
        auto context = co_await browser->new_context();
        auto page = co_await context->new_page();
        const auto idle = browser::WaitUntil::NetworkIdle;
        try {
          video = co_await page->navigate(server.url("/clip.mp4"), 5000, idle);
          after = co_await page->navigate(server.url("/after"), 5000, idle);
        } catch (const browser::BrowserError& e) {
          failure = e.what();
        }
        co_await context->close();
        co_await browser->close();
      }(server, video, after, failure));

  EXPECT_EQ(failure, "");
  ASSERT_TRUE(video.has_value());
  EXPECT_EQ(video->mime_type, "video/mp4");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 200);
  EXPECT_FALSE(after->taken_before_idle);
  EXPECT_EQ(server.requests_for("/after"), 1);
}
