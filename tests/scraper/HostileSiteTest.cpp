// A small site of hostile pages crawled among ordinary ones: each hostile page fails or gives
// its record as a browser would, and none of them costs an ordinary page its record.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SmallCrawl.h"
#include "browser/BrowserLayer.h"
#include "runtime/EventLoop.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"
#include "support/Processes.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::runtime::Awaitable;
using quarn::runtime::StreamControl;
using quarn::scraper::test_crawl::small_crawl;

namespace {

constexpr int kOrdinaryPages = 30;
constexpr int kManyLinks = 5000;

std::string html_page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body +
         "</body></html>";
}

class HostileSite {
 public:
  HostileSite() {
    auto& s = server_.server();
    // Held connections (the stuck body) and the browser's keep-alive connections each hold a
    // thread of the server.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.count_requests();
    s.Get(R"(/o/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(html_page("Ordinary " + std::string(req.matches[1]),
                                "<div id='content'><p>text</p><a href='/o/0'>home</a></div>"),
                      "text/html");
    });
    add_hostile_pages(s);
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  int hits(const std::string& path) const { return server_.requests_for(path); }

 private:
  void add_hostile_pages(httplib::Server& s) {
    auto page = [&s](const std::string& path, std::string html) {
      s.Get(path, [html](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html");
      });
    };
    // Allocates until the renderer runs out of its (small, see the launch) script heap.
    page("/crash", html_page("crash",
                             "<script>const a = [];"
                             "for (;;) a.push(new Array(100000).fill(Math.random()));"
                             "</script>"));
    page("/history-storm", html_page("storm",
                                     "<div id='content'>storm</div><script>setInterval(() => {"
                                     "for (let i = 0; i < 100; i++) history.pushState({}, '', "
                                     "'/history-storm?' + Math.random()); }, 10);</script>"));
    page("/dialogs", html_page("dialogs",
                               "<div id='content'>dialogs</div><script>"
                               "for (let i = 0; i < 30; i++) { alert(i); confirm(i);"
                               " prompt(i); }</script>"));
    page("/popups", html_page("popups",
                              "<div id='content'>popups</div><script>"
                              "for (let i = 0; i < 20; i++) window.open('/opened');"
                              "</script>"));
    page("/opened", html_page("opened", "<div id='content'>opened</div>"));
    std::string links = "<div id='content'>";
    for (int i = 0; i < kManyLinks; ++i)
      links += "<a href='/l/" + std::to_string(i) + "'>" + std::to_string(i) + "</a>";
    page("/many-links", html_page("links", links + "</div>"));
    s.Get("/auth", [](const httplib::Request&, httplib::Response& res) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"members\"");
      res.set_content(html_page("members only", "<div id='content'>sign in</div>"), "text/html");
    });
    s.Get("/download", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Disposition", "attachment; filename=\"data.bin\"");
      res.set_content(std::string(1000, 'x'), "application/octet-stream");
    });
    s.Get("/loop",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    // Announces more than it sends and keeps the connection open.
    s.Get("/short-body", [this](const httplib::Request&, httplib::Response& res) {
      const std::string part =
          "<!DOCTYPE html><html><head><title>short</title></head><body><div id='content'>partial";
      res.set_content_provider(part.size() + 1000, "text/html",
                               [this, part](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(part.data(), part.size());
                                 server_.hold_for(std::chrono::seconds(30));
                                 return false;
                               });
    });
  }

  test_support::LocalServer server_;
};

enum class Outcome { Record, Failed, Skipped };

struct Expectation {
  const char* path;
  Outcome outcome;
};

}  // namespace

TEST(HostileSite, every_ordinary_page_gives_its_record_and_each_hostile_page_its_outcome) {
  HostileSite site;
  const std::vector<Expectation> hostile = {
      {"/history-storm", Outcome::Record},  // first, so that it storms while the others load
      {"/crash", Outcome::Failed},       // crashes on each of its three attempts, each in a new tab
      {"/auth", Outcome::Failed},        // the 401 answer itself: an HTTP error, no further attempt
      {"/short-body", Outcome::Record},  // the part that arrived, after both waits
      {"/many-links", Outcome::Record},
      {"/dialogs", Outcome::Record},
      {"/popups", Outcome::Record},
      {"/download", Outcome::Skipped},  // no page at all: left out at its answer
      {"/loop", Outcome::Failed},
  };
  ScraperSettings settings = small_crawl();
  for (const auto& page : hostile) settings.crawl.urls.push_back(site.url(page.path));
  for (int i = 0; i < kOrdinaryPages; ++i)
    settings.crawl.urls.push_back(site.url("/o/" + std::to_string(i)));
  settings.crawl.workers = 4;
  settings.crawl.page_limit = 100;
  settings.crawl.page_timeout = std::chrono::milliseconds(8000);
  settings.retry_backoff_base = 0.1;

  // A small script heap makes the allocating page crash its renderer within seconds.
  browser::LayerOptions options;
  options.extra_args = {"--js-flags=--max-old-space-size=32"};
  std::map<std::string, PageResult> records;
  CrawlStats stats;
  pid_t browser_pid = 0;
  runtime::EventLoop loop;
  loop.run_until_complete([](runtime::EventLoop& loop, browser::LayerOptions options,
                             ScraperSettings settings, std::map<std::string, PageResult>& records,
                             CrawlStats& stats, pid_t& browser_pid) -> Awaitable<void> {
    browser::BrowserLayer layer(options);
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    browser_pid = browser->pid();
    auto context = co_await browser->new_context();
    StreamingScraper scraper(loop, browser.get(), *context, std::move(settings));
    co_await scraper.run([&records](PageResult record) -> Awaitable<StreamControl> {
      std::string url = record.url;
      records.emplace(url, std::move(record));
      co_return StreamControl::Continue;
    });
    stats = scraper.stats();
    co_await context->close();
    co_await browser->close();
  }(loop, options, settings, records, stats, browser_pid));

  for (int i = 0; i < kOrdinaryPages; ++i) {
    std::string url = site.url("/o/" + std::to_string(i));
    ASSERT_TRUE(records.count(url)) << url;
    EXPECT_EQ(records[url].metadata.title, "Ordinary " + std::to_string(i));
  }
  int expected_records = kOrdinaryPages;
  int expected_failed = 0;
  int expected_skipped = 0;
  for (const auto& page : hostile) {
    const bool record = page.outcome == Outcome::Record;
    EXPECT_EQ(records.count(site.url(page.path)), record ? 1u : 0u) << page.path;
    expected_records += record ? 1 : 0;
    expected_failed += page.outcome == Outcome::Failed ? 1 : 0;
    expected_skipped += page.outcome == Outcome::Skipped ? 1 : 0;
  }
  EXPECT_EQ(stats.successfully_crawled, expected_records);
  EXPECT_EQ(stats.failed, expected_failed);
  EXPECT_EQ(stats.not_pages_skipped, expected_skipped);
  EXPECT_EQ(site.hits("/download"), 1);
  EXPECT_EQ(stats.errors.at("other"), 1);
  EXPECT_EQ(site.hits("/auth"), 1);
  // Each attempt loads the page again in a new tab; a crashed tab would fail at once.
  EXPECT_GE(site.hits("/crash"), 3);
  EXPECT_NE(records[site.url("/short-body")].content.find("partial"), std::string::npos);
  EXPECT_EQ(records[site.url("/many-links")].links.internal.size(), size_t{kManyLinks});
  EXPECT_TRUE(test_support::process_group_ends(browser_pid));
}
