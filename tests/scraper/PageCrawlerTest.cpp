/*
 * Runs PageCrawler with a real headless browser against a local HTTP server and checks the record,
 * the links offered for crawling, the error counters and the lines for the user. The server, event
 * loop, browser and page are opened once for the suite and shared, while rules, statistics and
 * recorded calls belong to the fixture object of a single test. crawl() builds a crawler from
 * those fields, drives it to its end on the shared loop and returns the record; the side effects
 * are then read from intake_, ui_lines_ and stats_. A test therefore sets rules_ or
 * rate_limit_pause_ before it calls crawl().
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "browser/BrowserError.h"
#include "browser/BrowserLayer.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "scraper/PageCrawler.h"
#include "support/LocalServer.h"
#include "url/URLHandler.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::runtime::Awaitable;

namespace {

void add_site(test_support::LocalServer& local) {
  auto& s = local.server();
  // The nav link lies outside the content area, so it must show up in the stored page but not
  // among the links.
  s.Get("/article", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<!DOCTYPE html><html><head><title>Article</title></head><body>
        <nav><a href="/nav-only">nav</a></nav>
        <div id="content"><a href="/next">Next</a> <a href="#/route">Route</a>
          <a href="https://partner.example/">Partner</a></div></body></html>)",
                    "text/html");
  });
  s.Get("/nul", [](const httplib::Request&, httplib::Response& res) {
    // A raw NUL in the markup would be dropped by the browser; script puts one into the DOM.
    res.set_content(R"(<!DOCTYPE html><html><head><title>before</title></head><body>
        <div id="content"><p id="text">text</p><a href="/after-nul">After</a></div>
        <script>document.title = "t\0t";
          document.getElementById("text").textContent = "u\0v";</script></body></html>)",
                    "text/html");
  });
  // A directory page as servers publish one: without its trailing slash it redirects to it.
  s.Get("/docs/guide", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/docs/guide/", 301);
  });
  s.Get("/docs/guide/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<!DOCTYPE html><html><head><title>Guide</title></head><body>
        <div id="content"><a href="page">Page</a> <a href="../intro">Intro</a></div>
        </body></html>)",
                    "text/html");
  });
  s.Get("/based", [](const httplib::Request&, httplib::Response& res) {
    // The base differs from the page's own directory, so `x` becomes /other/dir/x and `../up`
    // becomes /other/up, while /root ignores the base's path.
    res.set_content(R"(<!DOCTYPE html><html><head><title>Based</title>
        <base href="/other/dir/"></head><body>
        <div id="content"><a href="x">X</a> <a href="../up">Up</a> <a href="/root">Root</a></div>
        </body></html>)",
                    "text/html");
  });
  s.Get("/moved",
        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/article", 301); });
  // Leads to an error only after a redirect, which shows that the queued address is the one
  // reported.
  s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/status/404", 302);
  });
  // Answers with whatever status the path names, so a test can choose its error by URL.
  s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content("<html><body>no</body></html>", "text/html");
  });
}

// Holds the last call of the intake callback. A depth of -1 means it was never called, since a
// crawl at depth 0 already offers its links at depth 1.
struct Intake {
  std::vector<std::string> urls;
  int depth = -1;
};

class PageCrawlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test_support::LocalServer();
    add_site(*server_);
    server_->start();
    loop_ = new runtime::EventLoop();
    layer_ = new browser::BrowserLayer();
    loop_->run_until_complete([]() -> Awaitable<void> {
      // release() hands ownership to the static pointers, which outlive this coroutine;
      // TearDownTestSuite deletes them.
      browser_ = (co_await layer_->launch(browser::Visibility::Headless)).release();
      context_ = (co_await browser_->new_context()).release();
      page_ = (co_await context_->new_page()).release();
    }());
  }
  static void TearDownTestSuite() {
    // Closing the browser needs the loop, so it comes before the deletes. Those run in reverse
    // order of creation, so that nothing outlives what it was made from.
    loop_->run_until_complete([]() -> Awaitable<void> { co_await browser_->close(); }());
    delete page_;
    delete context_;
    delete browser_;
    delete layer_;
    delete loop_;
    delete server_;
  }

  // Crawls `path` as a page worker would; records the intake and the log-pane lines.
  std::optional<PageResult> crawl(const std::string& url, int depth = 0) {
    std::optional<PageResult> result;
    // Made anew for each call, so it works with the rules and the pause the test has set by then.
    PageCrawler crawler(
        rules_, rate_limit_pause_, handler_, stats_,
        [this](std::vector<std::string_view> urls, int depth, std::string_view) -> Awaitable<void> {
          // The views refer to strings owned elsewhere, so they are copied while the callback
          // runs; the tests read them after the crawl has ended.
          intake_.urls.assign(urls.begin(), urls.end());
          intake_.depth = depth;
          co_return;
        },
        [this](const std::string& line) { ui_lines_.push_back(line); });
    // Everything is passed as a parameter instead of being captured, because parameters live in
    // the coroutine's frame and captures only in the lambda object. The references stay valid
    // since run_until_complete returns before these locals go out of scope.
    loop_->run_until_complete([](PageCrawler& crawler, std::string url, int depth,
                                 std::optional<PageResult>& result) -> Awaitable<void> {
      // An HTTP error leaves the record empty, whereas a page that can't load throws, and the
      // exception passes through the loop to the test.
      result = (co_await crawler.crawl(*page_, url, depth)).record;
    }(crawler, url, depth, result));
    return result;
  }

  static std::string url(const std::string& path) { return server_->url(path); }

  // GoogleTest creates a new fixture object for each test, so these fields start fresh, unlike the
  // static ones below.
  settings::CrawlConfig rules_;
  double rate_limit_pause_ = 5;
  url::URLHandler handler_;
  CrawlStats stats_;
  Intake intake_;
  std::vector<std::string> ui_lines_;

  static inline test_support::LocalServer* server_ = nullptr;
  static inline runtime::EventLoop* loop_ = nullptr;
  static inline browser::BrowserLayer* layer_ = nullptr;
  static inline browser::Browser* browser_ = nullptr;
  static inline browser::BrowserContext* context_ = nullptr;
  static inline browser::Page* page_ = nullptr;
};

}  // namespace

TEST_F(PageCrawlerTest, builds_the_record_and_offers_the_links_at_the_next_depth) {
  double before = runtime::now();
  auto result = crawl(url("/moved"), 2);
  ASSERT_TRUE(result.has_value());
  // The record keeps the queued address as its key, while metadata.url tells where the redirect
  // ended.
  EXPECT_EQ(result->url, url("/moved"));
  EXPECT_EQ(result->metadata.url, url("/article"));
  EXPECT_EQ(result->metadata.title, "Article");
  // The whole page, not only its content area.
  EXPECT_EQ(result->content.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(result->content.find("/nav-only"), std::string::npos);
  EXPECT_GE(result->crawl_timestamp, before);

  // Links are resolved against the address after the redirect, as the browser resolves them.
  std::vector<std::string> internal;
  for (const auto& link : result->links.internal) internal.push_back(link.href);
  EXPECT_EQ(internal, (std::vector<std::string>{url("/next"), url("/article#/route")}));
  ASSERT_EQ(result->links.external.size(), 1u);
  EXPECT_EQ(result->links.external[0].text, "Partner");

  // Only the internal links are offered: the partner link is in the record, but the default rules
  // keep it out of the queue.
  EXPECT_EQ(intake_.urls, internal);
  EXPECT_EQ(intake_.depth, 3);
  EXPECT_TRUE(ui_lines_.empty());
}

TEST_F(PageCrawlerTest, relative_links_resolve_against_the_base_the_browser_has) {
  struct Case {
    std::string path;
    std::string final_path;
    std::vector<std::string> internal;
  };
  // For /docs/guide, resolving against the queued address would give /docs/page and /intro instead
  // of the addresses expected here.
  const std::vector<Case> cases = {
      // Queued without its trailing slash, the page is still a directory page once loaded.
      {"/docs/guide", "/docs/guide/", {"/docs/guide/page", "/docs/intro"}},
      {"/based", "/based", {"/other/dir/x", "/other/up", "/root"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = crawl(url(c.path));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->url, url(c.path));
    EXPECT_EQ(result->metadata.url, url(c.final_path));
    std::vector<std::string> expected;
    for (const auto& path : c.internal) expected.push_back(url(path));
    std::vector<std::string> internal;
    for (const auto& link : result->links.internal) internal.push_back(link.href);
    EXPECT_EQ(internal, expected);
    EXPECT_EQ(intake_.urls, expected);
  }
}

TEST_F(PageCrawlerTest, http_error_answers_are_counted_reported_and_give_no_record) {
  struct Case {
    std::string path;
    std::string counter;
    std::string line;
  };
  // The counter groups statuses while the line names the exact one: 503 counts under 500, and 418
  // under other. For /gone the line shows the queued address, not /status/404.
  std::vector<Case> cases = {
      {"/status/404", "404", "Page not found (404): "},
      {"/gone", "404", "Page not found (404): "},
      {"/status/403", "403", "Access forbidden (403): "},
      {"/status/503", "500", "Server error (503): "},
      {"/status/418", "other", "Client error (418): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ui_lines_.clear();
    // The statistics carry over from case to case and two cases share the 404 counter, so the
    // growth is compared rather than the total. A missing key reads as 0.
    int before = stats_.errors[c.counter];
    EXPECT_FALSE(crawl(url(c.path)).has_value());
    EXPECT_EQ(stats_.errors[c.counter], before + 1);
    EXPECT_EQ(ui_lines_, (std::vector<std::string>{c.line + url(c.path)}));
  }
  EXPECT_EQ(intake_.depth, -1);  // nothing was offered
}

TEST_F(PageCrawlerTest, rate_limited_answer_pauses_for_the_set_time) {
  // Seconds, like runtime::now(). Shorter than the fixture's 5 to keep the test quick; only the
  // lower bound is checked, so a slow machine can't fail it.
  rate_limit_pause_ = 0.3;
  double start = runtime::now();
  EXPECT_FALSE(crawl(url("/status/429")).has_value());
  EXPECT_GE(runtime::now() - start, 0.3);
  EXPECT_EQ(stats_.errors["429"], 1);
  EXPECT_EQ(ui_lines_, (std::vector<std::string>{"Rate limited (429): " + url("/status/429")}));
}

TEST_F(PageCrawlerTest, a_page_that_cannot_load_fails_with_the_browser_error) {
  rules_.page_timeout = std::chrono::milliseconds(3000);
  test_support::LocalServer closed;
  closed.start();
  // The port is known once the server has started, so the address is taken before stop(). Nothing
  // listens there afterwards, and the connection is refused at once instead of running into the
  // timeout.
  std::string target = closed.url("/");
  closed.stop();
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(crawl(target), browser::BrowserError);
  std::string console = ::testing::internal::GetCapturedStderr();
  // The whole of stderr is compared, so one further log line would fail the test. The error goes
  // to the console and to the caller, not to the user's lines.
  EXPECT_EQ(console, "ERROR:crawler.scraper:Error crawling " + target +
                         ": net::ERR_CONNECTION_REFUSED at " + target + "\n");
  EXPECT_TRUE(ui_lines_.empty());
}

TEST_F(PageCrawlerTest, a_nul_made_by_script_cuts_neither_the_links_nor_the_title) {
  auto result = crawl(url("/nul"));
  ASSERT_TRUE(result.has_value());
  // U+FFFD, the replacement character, in UTF-8.
  const std::string replacement = "\xEF\xBF\xBD";
  // The browser's own reading of the title makes the NUL a space; the markup keeps a mark.
  EXPECT_EQ(result->metadata.title, "t t");
  EXPECT_NE(result->content.find("<title>t" + replacement + "t</title>"), std::string::npos);
  EXPECT_NE(result->content.find("u" + replacement + "v"), std::string::npos);
  // The end tag comes after both NULs, so finding it proves that the markup wasn't cut at either
  // of them.
  EXPECT_NE(result->content.find("</html>"), std::string::npos);
  std::vector<std::string> internal;
  for (const auto& link : result->links.internal) internal.push_back(link.href);
  // This link follows the paragraph with the NUL, so it would be lost if parsing stopped there.
  EXPECT_EQ(internal, (std::vector<std::string>{url("/after-nul")}));
}
