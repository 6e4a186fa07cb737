// Pages that never stop loading: documents that keep loading their own address again, and a
// document whose frames go on loading past the page time-out. Each takes one attempt and one
// navigation of the crawl, and gives its record as it stands.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "browser/BrowserLayer.h"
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

constexpr int kNestedFrames = 1093;
constexpr int kPageTimeout = 3000;

std::string html_page(const std::string& title, const std::string& body,
                      const std::string& head = "") {
  return "<!DOCTYPE html><html><head><title>" + title + "</title>" + head + "</head><body>" + body +
         "</body></html>";
}

class RestlessSite {
 public:
  RestlessSite() {
    auto& s = server_.server();
    server_.count_requests();
    page("/self-href", html_page("self",
                                 "<div id='content'>again</div><script>setInterval(() => "
                                 "{ location.href = location.href; }, 50);</script>"));
    page("/meta-refresh", html_page("refresh", "<div id='content'>again</div>",
                                    "<meta http-equiv='refresh' content='0'>"));
    // Loaded after a restless page in the same tab: its title needs the page's scripts.
    page("/scripted", html_page("static",
                                "<div id='content'>scripted</div>"
                                "<script>document.title = 'scripted';</script>"));
    s.Get(R"(/nest/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      const std::string inner = n + 1 < kNestedFrames
                                    ? "<iframe src='/nest/" + std::to_string(n + 1) + "'></iframe>"
                                    : "";
      res.set_content(
          html_page("nest " + std::to_string(n), "<div id='content'>nest" + inner + "</div>"),
          "text/html");
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  int hits(const std::string& path) const { return server_.requests_for(path); }

 private:
  void page(const std::string& path, std::string html) {
    server_.server().Get(path, [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html");
    });
  }

  test_support::LocalServer server_;
};

struct Crawled : quarn::scraper::test_crawl::Crawl {
  std::vector<std::string> warnings;  // the console's WARNING and ERROR lines
};

// One crawl by one worker, whose pages get `options`.
Crawled crawl(const std::vector<std::string>& urls, browser::ContextOptions options = {}) {
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = urls;
  settings.crawl.workers = 1;
  settings.crawl.page_timeout = std::chrono::milliseconds(kPageTimeout);
  settings.retry_backoff_base = 0.05;
  ::testing::internal::CaptureStderr();
  Crawled crawled{quarn::scraper::test_crawl::crawl(std::move(settings), std::move(options)), {}};
  std::istringstream console(::testing::internal::GetCapturedStderr());
  for (std::string line; std::getline(console, line);) {
    if (line.rfind("WARNING:", 0) == 0 || line.rfind("ERROR:", 0) == 0)
      crawled.warnings.push_back(line);
  }
  return crawled;
}

}  // namespace

TEST(RestlessPage, a_page_that_keeps_loading_itself_is_taken_once_as_it_stands) {
  RestlessSite site;
  struct Case {
    const char* path;
    std::optional<int> idle_wait_ms;
    int waited_ms;  // the wait that ran out while it still loaded itself
  };
  const std::vector<Case> cases = {
      {"/self-href", std::nullopt, kPageTimeout},
      {"/meta-refresh", std::nullopt, kPageTimeout},
      {"/self-href", 500, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.idle_wait_ms ? " with an idle wait" : ""));
    browser::ContextOptions options;
    if (c.idle_wait_ms) options.idle_wait = std::chrono::milliseconds(*c.idle_wait_ms);
    const std::string url = site.url(c.path);
    auto crawled = crawl({url, site.url("/scripted")}, options);
    // One attempt: no failure and no retry, only the line that says why it was taken.
    EXPECT_EQ(crawled.warnings,
              std::vector<std::string>{
                  "WARNING:crawler.scraper:Page kept navigating to itself for " +
                  std::to_string(c.waited_ms) + "ms, taking it as it stands: " + url});
    ASSERT_EQ(crawled.records.count(url), 1u);
    EXPECT_NE(crawled.records.at(url).content.find("again"), std::string::npos);
    // The tab that held the page still runs the next page's scripts.
    ASSERT_EQ(crawled.records.count(site.url("/scripted")), 1u);
    EXPECT_EQ(crawled.records.at(site.url("/scripted")).metadata.title, "scripted");
    EXPECT_EQ(crawled.stats.successfully_crawled, 2);
    EXPECT_EQ(crawled.stats.failed, 0);
  }
}

TEST(RestlessPage, frames_that_load_past_the_time_out_leave_the_parsed_page_taken_once) {
  RestlessSite site;
  const std::string url = site.url("/nest/0");
  auto crawled = crawl({url});
  ASSERT_EQ(crawled.records.count(url), 1u);
  EXPECT_EQ(crawled.records.at(url).metadata.title, "nest 0");
  // The frames were still loading when the time-out came.
  EXPECT_EQ(site.hits("/nest/" + std::to_string(kNestedFrames - 1)), 0);
  // Not loaded a second time with the lighter wait, nor attempted again.
  EXPECT_EQ(site.hits("/nest/0"), 1);
  EXPECT_EQ(crawled.warnings, std::vector<std::string>{});
  EXPECT_EQ(crawled.stats.failed, 0);
}
