#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SmallCrawl.h"
#include "browser/BrowserLayer.h"
#include "browser/ContextOptions.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/LoopThread.h"
#include "runtime/Task.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"
#include "support/Processes.h"
#include "support/SlowSite.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::runtime::Awaitable;
using quarn::runtime::StreamControl;
using quarn::scraper::test_crawl::small_crawl;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A generated site: page n links to pages 2n+1 and 2n+2 (a binary tree), and to itself.
class Site {
 public:
  Site() {
    auto& s = server_.server();
    s.Get(R"(/p/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      count_hit(req.path);
      res.set_content("<html><head><title>Page " + std::to_string(n) +
                          "</title></head><body><div id='content'>"
                          "<a href='/p/" +
                          std::to_string(2 * n + 1) +
                          "'>left</a>"
                          "<a href='/p/" +
                          std::to_string(2 * n + 2) +
                          "'>right</a>"
                          "<a href='/p/" +
                          std::to_string(n) + "'>self</a></div></body></html>",
                      "text/html");
    });
    // Stalls on its first four requests (two attempts of two navigations each), then loads.
    s.Get("/flaky", [this](const httplib::Request& req, httplib::Response& res) {
      if (count_hit(req.path) <= 4) server_.hold_for(std::chrono::milliseconds(3000));
      res.set_content("<html><head><title>flaky</title></head><body>ok</body></html>", "text/html");
    });
    // Never answers while the site runs.
    s.Get("/hang", [this](const httplib::Request& req, httplib::Response& res) {
      count_hit(req.path);
      server_.hold_for(std::chrono::minutes(10));
      res.set_content("<html><body>late</body></html>", "text/html");
    });
    s.Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
      count_hit(req.path);
      res.status = 404;
      res.set_content("<html><body>gone</body></html>", "text/html");
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  int total_hits() {
    std::lock_guard lock(mutex_);
    return total_hits_;
  }
  // When each request for `path` arrived, in order.
  std::vector<Clock::time_point> hit_times(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hit_times_[path];
  }
  // True once the site has answered at least `count` requests; false when `timeout` passes first.
  bool wait_for_total_hits(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return hit_arrived_.wait_for(lock, timeout, [&] { return total_hits_ >= count; });
  }

 private:
  int count_hit(const std::string& path) {
    int count;
    {
      std::lock_guard lock(mutex_);
      hit_times_[path].push_back(Clock::now());
      ++total_hits_;
      count = ++hits_[path];
    }
    hit_arrived_.notify_all();
    return count;
  }

  test_support::LocalServer server_;
  std::mutex mutex_;
  std::condition_variable hit_arrived_;
  std::map<std::string, int> hits_;
  std::map<std::string, std::vector<Clock::time_point>> hit_times_;
  int total_hits_ = 0;
};

struct CrawlOutcome {
  std::vector<std::string> urls;  // records in stream order
  CrawlStats stats;
  size_t unique_seen = 0;
  std::vector<std::string> ui_lines;
};

// A headless browser that several crawls share, each in a context of its own: a launch
// costs far more than a crawl of a few pages.
class CrawlBrowser {
 public:
  CrawlBrowser() {
    loop_.run_until_complete([](CrawlBrowser& self) -> Awaitable<void> {
      self.browser_ = co_await self.layer_.launch(browser::Visibility::Headless);
    }(*this));
    pid_ = browser_->pid();
  }
  ~CrawlBrowser() { close(); }

  // Runs one crawl in a new context; `consumer_delay` slows the consumer down.
  CrawlOutcome crawl(ScraperSettings settings, double consumer_delay = 0) {
    CrawlOutcome outcome;
    settings.lines = [&outcome](const std::string& line) { outcome.ui_lines.push_back(line); };
    loop_.run_until_complete([](runtime::EventLoop& loop, browser::Browser& browser,
                                ScraperSettings settings, double delay,
                                CrawlOutcome& outcome) -> Awaitable<void> {
      // These crawls are about the queue, the workers and the limits, not the wait for a quiet
      // network (the browser's own tests cover it): each page is taken at its load event.
      browser::ContextOptions options;
      options.idle_wait = std::chrono::milliseconds(0);
      auto context = co_await browser.new_context(options);
      StreamingScraper scraper(loop, &browser, *context, std::move(settings));
      auto consume = [&outcome, delay](PageResult record) -> Awaitable<StreamControl> {
        outcome.urls.push_back(record.url);
        if (delay > 0) co_await runtime::sleep_for(delay);
        co_return StreamControl::Continue;
      };
      co_await scraper.run(consume);
      outcome.stats = scraper.stats();
      outcome.unique_seen = scraper.url_handler().seen_urls().size();
      co_await context->close();
    }(loop_, *browser_, std::move(settings), consumer_delay, outcome));
    return outcome;
  }

  // Ends the browser; returns its process id, which leads its process group.
  pid_t close() {
    if (browser_) {
      loop_.run_until_complete([](browser::Browser& browser) -> Awaitable<void> {
        co_await browser.close();
      }(*browser_));
      browser_.reset();
    }
    return pid_;
  }

 private:
  runtime::EventLoop loop_;
  browser::BrowserLayer layer_;
  std::unique_ptr<browser::Browser> browser_;
  pid_t pid_ = 0;
};

void expect_statistics_identity(const CrawlStats& stats) {
  EXPECT_EQ(stats.total_attempted, stats.successfully_crawled + stats.failed);
}

}  // namespace

TEST(StreamingScraper, the_pauses_and_the_result_queue_default_to_the_product_values) {
  ScraperSettings settings;
  struct Case {
    const char* name;
    double value, expected;
  };
  std::vector<Case> cases = {
      {"rate-limit pause", settings.rate_limit_pause, 5},
      {"retry back-off base", settings.retry_backoff_base, 1},
      {"result queue capacity", static_cast<double>(settings.result_queue_capacity), 100},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(StreamingScraper, depth_and_page_limits_bound_the_crawl) {
  Site site;
  struct Case {
    int depth, limit;
    std::set<std::string> expected_paths;
  };
  std::vector<Case> cases = {
      {0, 25, {"/p/0"}},
      {1, 25, {"/p/0", "/p/1", "/p/2"}},
      {2, 25, {"/p/0", "/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6"}},
      {0, 0, {}},
      // The limit cuts the start page's links: its first link is queued, the second is not.
      {1, 2, {"/p/0", "/p/1"}},
  };
  CrawlBrowser browser;  // the rows need nothing of a fresh browser
  // Workers that wait for links crawl the same pages as workers that end at an empty queue.
  for (bool keep_workers : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("depth " + std::to_string(c.depth) + " limit " + std::to_string(c.limit) +
                   (keep_workers ? ", workers kept" : ""));
      ScraperSettings settings = small_crawl();
      settings.crawl.urls = {site.url("/p/0")};
      settings.crawl.depth = c.depth;
      settings.crawl.page_limit = c.limit;
      settings.crawl.workers = 4;
      settings.crawl.keep_workers = keep_workers;
      auto outcome = browser.crawl(settings);
      std::set<std::string> expected;
      for (const auto& path : c.expected_paths) expected.insert(site.url(path));
      EXPECT_EQ(std::set<std::string>(outcome.urls.begin(), outcome.urls.end()), expected);
      EXPECT_EQ(outcome.urls.size(), expected.size());
      EXPECT_EQ(outcome.stats.successfully_crawled, static_cast<int>(expected.size()));
      EXPECT_EQ(outcome.stats.duplicates_skipped, 0);
      expect_statistics_identity(outcome.stats);
    }
  }
  EXPECT_TRUE(test_support::process_group_ends(browser.close()));
}

TEST(StreamingScraper, kept_workers_load_pages_in_parallel_from_one_start_url) {
  struct Case {
    bool keep_workers;
    int most_in_flight;
  };
  std::vector<Case> cases = {
      // A worker that finds the queue empty while the start page loads ends for good.
      {false, 1},
      {true, 4},
  };
  CrawlBrowser browser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep_workers ? "workers kept" : "workers end");
    // Seven pages of a second each (the start page two): the start page links to four, the
    // first of those to two.
    test_support::SlowSite site(7, 4, std::chrono::milliseconds(1000),
                                std::chrono::milliseconds(2000));
    ScraperSettings settings = small_crawl();
    settings.crawl.urls = {site.url(0)};
    settings.crawl.depth = 10;
    settings.crawl.page_limit = 100;
    settings.crawl.workers = 4;
    settings.crawl.keep_workers = c.keep_workers;
    auto outcome = browser.crawl(settings);
    // The crawl ends once the site is exhausted.
    std::set<std::string> expected;
    for (int n = 0; n < site.pages(); ++n) expected.insert(site.url(n));
    EXPECT_EQ(std::set<std::string>(outcome.urls.begin(), outcome.urls.end()), expected);
    EXPECT_EQ(outcome.urls.size(), expected.size());
    EXPECT_EQ(site.requests(), site.pages());
    EXPECT_EQ(site.most_in_flight(), c.most_in_flight);
    expect_statistics_identity(outcome.stats);
  }
  EXPECT_TRUE(test_support::process_group_ends(browser.close()));
}

TEST(StreamingScraper, kept_workers_end_when_the_only_busy_worker_fails) {
  Site site;
  struct Case {
    const char* path;
    int failed_with_404;
  };
  std::vector<Case> cases = {
      {"/missing", 1},  // an HTTP error answer
      {"/hang", 0},     // three attempts that time out
  };
  CrawlBrowser browser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScraperSettings settings = small_crawl();
    settings.crawl.urls = {site.url(c.path)};
    settings.crawl.depth = 3;
    settings.crawl.workers = 4;
    settings.crawl.keep_workers = true;
    settings.crawl.page_timeout = std::chrono::milliseconds(300);
    settings.retry_backoff_base = 0.05;
    auto outcome = browser.crawl(settings);
    EXPECT_TRUE(outcome.urls.empty());
    EXPECT_EQ(outcome.stats.total_attempted, 1);
    EXPECT_EQ(outcome.stats.failed, 1);
    EXPECT_EQ(outcome.stats.errors.at("404"), c.failed_with_404);
  }
  EXPECT_TRUE(test_support::process_group_ends(browser.close()));
}

TEST(StreamingScraper, the_limit_counts_queued_urls_and_copies_are_skipped_as_duplicates) {
  Site site;
  ScraperSettings settings = small_crawl();
  // Two texts of one address: both queued, one crawled. Three start URLs against a limit of 2.
  settings.crawl.urls = {site.url("/p/7"), site.url("/p/7/"), site.url("/p/8")};
  settings.crawl.page_limit = 2;
  settings.crawl.workers = 4;
  CrawlBrowser browser;
  auto outcome = browser.crawl(settings);
  EXPECT_EQ(outcome.stats.total_attempted + outcome.stats.duplicates_skipped, 2);
  expect_statistics_identity(outcome.stats);

  settings.crawl.urls = {site.url("/p/7"), site.url("/p/7/")};
  settings.crawl.page_limit = 5;
  outcome = browser.crawl(settings);
  EXPECT_EQ(outcome.urls.size(), 1u);
  EXPECT_EQ(outcome.stats.duplicates_skipped, 1);
  EXPECT_EQ(outcome.stats.total_attempted, 1);
  EXPECT_EQ(outcome.unique_seen, 1u);
}

TEST(StreamingScraper, writes_the_final_statistics_with_http_errors) {
  Site site;
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {site.url("/p/0"), site.url("/missing")};
  settings.crawl.workers = 2;
  auto outcome = CrawlBrowser().crawl(settings);
  EXPECT_EQ(outcome.stats.failed, 1);
  EXPECT_EQ(outcome.stats.errors.at("404"), 1);
  ASSERT_FALSE(outcome.ui_lines.empty());
  std::string stats_line = outcome.ui_lines.back();
  const std::string prefix = "\n    Crawl completed in ";
  std::string duration = stats_line.substr(prefix.size(), stats_line.find("s:\n") - prefix.size());
  // Two decimals, however long a loaded machine took.
  EXPECT_TRUE(std::regex_match(duration, std::regex(R"([0-9]+\.[0-9]{2})"))) << duration;
  EXPECT_EQ(stats_line, "\n    Crawl completed in " + duration +
                            "s:\n"
                            "    - Total URLs attempted: 2\n"
                            "    - Successfully crawled: 1\n"
                            "    - Duplicates skipped: 0\n"
                            "    - Failed: 1\n"
                            "    - Error breakdown:\n"
                            "      * 404 Not Found: 1\n"
                            "      * 403 Forbidden: 0\n"
                            "      * 429 Rate Limited: 0\n"
                            "      * 500+ Server Errors: 0\n"
                            "      * Other Client Errors: 0\n"
                            "    - Unique URLs seen: 2\n"
                            "        ");
}

TEST(StreamingScraper, retries_a_failing_page_with_growing_pauses) {
  Site site;
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {site.url("/flaky")};
  // Time enough for the last attempt's load on a loaded machine under the sanitizers.
  settings.crawl.page_timeout = std::chrono::milliseconds(1000);
  settings.crawl.workers = 1;
  settings.retry_backoff_base = 0.6;
  auto outcome = CrawlBrowser().crawl(settings);
  EXPECT_EQ(outcome.urls, std::vector<std::string>{site.url("/flaky")});
  EXPECT_GE(site.hits("/flaky"), 5);  // two failed attempts of two navigations, then one
  EXPECT_EQ(outcome.stats.successfully_crawled, 1);
  EXPECT_EQ(outcome.stats.failed, 0);
  // An attempt's second navigation times out 1 s after it starts; the next attempt starts
  // after the pause: 0.6 s after the first attempt, 1.2 s after the second. 0.3 s is left for
  // the time a request takes to reach the server on a loaded machine.
  auto times = site.hit_times("/flaky");
  ASSERT_GE(times.size(), 5u);
  EXPECT_GE(seconds_between(times[1], times[2]), 1.0 + 0.6 - 0.3);
  EXPECT_GE(seconds_between(times[3], times[4]), 1.0 + 1.2 - 0.3);
}

TEST(StreamingScraper, a_slow_consumer_holds_the_crawl_back) {
  Site site;
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {site.url("/p/0")};
  settings.crawl.depth = 10;
  settings.crawl.page_limit = 200;
  settings.crawl.workers = 4;
  settings.result_queue_capacity = 5;
  std::atomic<int> hits_when_stopped{0};
  runtime::LoopThread thread;
  std::atomic<bool> first_record{false};
  std::atomic<pid_t> browser_pid{0};
  thread.start([&](runtime::EventLoop& loop) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    browser_pid = browser->pid();
    auto context = co_await browser->new_context();
    StreamingScraper scraper(loop, browser.get(), *context, settings);
    auto consume = [&](PageResult) -> Awaitable<StreamControl> {
      first_record = true;
      co_await runtime::sleep_for(3600);  // a consumer that never asks for more
      co_return StreamControl::Continue;
    };
    co_await scraper.run(consume);
  });
  // 1 record with the consumer, 5 waiting, one held by each worker still running (workers
  // that find the to-do queue empty at the start end at once, so at least one): then the
  // workers stall, and a further second brings no more loads.
  const int most = 1 + 5 + 4;
  EXPECT_TRUE(site.wait_for_total_hits(1 + 5 + 1, std::chrono::seconds(60)));
  EXPECT_FALSE(site.wait_for_total_hits(most + 1, std::chrono::seconds(1)));
  EXPECT_TRUE(first_record);
  hits_when_stopped = site.total_hits();
  EXPECT_LE(hits_when_stopped, most);
  EXPECT_GE(hits_when_stopped, 5);
  // Stop while the result queue is full: every worker ends, nothing waits for room.
  thread.handle().cancel_all_tasks();
  thread.join();
  EXPECT_TRUE(test_support::process_group_ends(browser_pid));
}

TEST(StreamingScraper, cancelling_mid_crawl_ends_workers_and_writes_statistics) {
  Site site;
  std::vector<std::string> ui_lines;
  std::mutex ui_mutex;
  const log::LineSink ui_sink = [&](const std::string& line) {
    std::lock_guard lock(ui_mutex);
    ui_lines.push_back(line);
  };
  std::atomic<int> records{0};
  std::atomic<pid_t> browser_pid{0};
  runtime::LoopThread thread;
  thread.start([&](runtime::EventLoop& loop) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    browser_pid = browser->pid();
    auto context = co_await browser->new_context();
    ScraperSettings settings = small_crawl();
    settings.crawl.urls = {site.url("/p/0")};
    settings.crawl.depth = 10;
    settings.crawl.page_limit = 500;
    settings.crawl.workers = 4;
    settings.lines = ui_sink;
    StreamingScraper scraper(loop, browser.get(), *context, settings);
    auto consume = [&](PageResult) -> Awaitable<StreamControl> {
      ++records;
      co_return StreamControl::Continue;
    };
    std::exception_ptr failure;
    try {
      co_await scraper.run(consume);
    } catch (...) {
      failure = std::current_exception();
    }
    // The clean-up after a Stop still closes the context and the browser.
    co_await context->close();
    co_await browser->close();
    if (failure) std::rethrow_exception(failure);
  });
  while (records < 5) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  thread.handle().cancel_all_tasks();
  thread.join();
  EXPECT_TRUE(test_support::process_group_ends(browser_pid));
  ASSERT_EQ(ui_lines.size(), 1u);
  EXPECT_EQ(ui_lines[0].rfind("\n    Crawl completed in ", 0), 0u);
}

TEST(StreamingScraper, stop_while_kept_workers_wait_ends_every_worker_and_the_browser) {
  Site site;
  std::vector<std::string> ui_lines;
  std::mutex ui_mutex;
  const log::LineSink ui_sink = [&](const std::string& line) {
    std::lock_guard lock(ui_mutex);
    ui_lines.push_back(line);
  };
  std::atomic<pid_t> browser_pid{0};
  std::atomic<bool> cancelled{false};
  runtime::LoopThread thread;
  thread.start([&](runtime::EventLoop& loop) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    browser_pid = browser->pid();
    auto context = co_await browser->new_context();
    ScraperSettings settings = small_crawl();
    settings.crawl.urls = {site.url("/hang")};
    settings.crawl.depth = 3;
    settings.crawl.workers = 4;
    settings.crawl.keep_workers = true;
    settings.lines = ui_sink;
    StreamingScraper scraper(loop, browser.get(), *context, settings);
    auto consume = [](PageResult) -> Awaitable<StreamControl> {
      co_return StreamControl::Continue;
    };
    try {
      co_await scraper.run(consume);
    } catch (const runtime::Cancelled&) {
      cancelled = true;
    }
    co_await context->close();
    co_await browser->close();
  });
  // One worker loads the start page, which never comes; the other three wait for its links.
  ASSERT_TRUE(site.wait_for_total_hits(1, std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  thread.handle().cancel_all_tasks();
  thread.join();
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(test_support::process_group_ends(browser_pid));
  ASSERT_EQ(ui_lines.size(), 1u);
  EXPECT_EQ(ui_lines[0].rfind("\n    Crawl completed in ", 0), 0u);
}

TEST(StreamingScraper, a_browser_that_died_before_the_workers_opened_their_pages_ends_the_stream) {
  Site site;
  std::vector<std::string> ui_lines;
  std::mutex ui_mutex;
  const log::LineSink ui_sink = [&](const std::string& line) {
    std::lock_guard lock(ui_mutex);
    ui_lines.push_back(line);
  };
  std::atomic<pid_t> browser_pid{0};
  std::string failure;
  CrawlStats stats;
  std::atomic<bool> ended{false};
  runtime::LoopThread thread;
  thread.start(
      [&](runtime::EventLoop& loop) -> Awaitable<void> {
        browser::BrowserLayer layer;
        auto browser = co_await layer.launch(browser::Visibility::Headless);
        browser_pid = browser->pid();
        auto context = co_await browser->new_context();
        // The browser dies, as a crash would, before any worker asks it for a page.
        ::kill(-browser_pid, SIGKILL);
        while (test_support::process_group_alive(browser_pid)) co_await runtime::sleep_for(0.05);
        ScraperSettings settings = small_crawl();
        settings.crawl.urls = {site.url("/p/0"), site.url("/p/1")};
        settings.crawl.depth = 2;
        settings.crawl.page_limit = 10;
        settings.crawl.workers = 4;
        settings.lines = ui_sink;
        StreamingScraper scraper(loop, browser.get(), *context, settings);
        auto consume = [](PageResult) -> Awaitable<StreamControl> {
          co_return StreamControl::Continue;
        };
        try {
          co_await scraper.run(consume);
        } catch (const CrawlStalled& e) {
          failure = e.what();
        }
        stats = scraper.stats();
      },
      [&](std::exception_ptr) { ended = true; });
  // Bounded: the stream ends by itself, long before anyone would press Stop.
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!ended && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  bool ended_by_itself = ended;
  if (!ended_by_itself) thread.handle().cancel_all_tasks();
  thread.join();
  ASSERT_TRUE(ended_by_itself) << "the crawl waited for queue entries no worker would take";

  // The loop saw the pipe close while it waited for the process to go.
  EXPECT_EQ(failure,
            "No browser page could be opened for the crawl: Browser closed the DevTools pipe");
  EXPECT_EQ(stats.total_attempted, 0);
  EXPECT_EQ(site.total_hits(), 0);
  // The statistics are still written.
  ASSERT_EQ(ui_lines.size(), 1u);
  EXPECT_EQ(ui_lines[0].rfind("\n    Crawl completed in ", 0), 0u);
  EXPECT_TRUE(test_support::process_group_ends(browser_pid));
}

namespace {

// Pages as real documentation sites have them: sections of one page linked by fragment,
// hash routes of an application, files the browser shows in a viewer or downloads, a page
// whose canonical URL is another, one document under two paths, and a densely linked tree.
class DocumentSite {
 public:
  DocumentSite() {
    auto& s = server_.server();
    page("/index",
         "<a href='/guide#install'>a</a><a href='/guide#usage'>b</a>"
         "<a href='guide#'>c</a><a href='/guide'>d</a>"
         "<a href='/app#/first'>e</a><a href='/app#/second'>f</a><a href='#top'>g</a>");
    page("/guide", "<a href='/index#top'>back</a>");
    page("/app", "");
    page("/files",
         "<a href='/f/doc.pdf'>pdf</a><a href='/f/pic.png'>png</a>"
         "<a href='/f/clip.mp4'>mp4</a><a href='/f/data.zip'>zip</a>"
         "<a href='/f/notes.txt'>txt</a>");
    file("/f/doc.pdf", "application/pdf",
         "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 "
         "R]/Count 1>>endobj 3 0 obj<</Type/Page/MediaBox[0 0 99 99]/Parent 2 0 R>>endobj\n"
         "trailer<</Root 1 0 R>>\n%%EOF\n");
    file("/f/pic.png", "image/png",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89"
                     "\0\0\0\rIDATx\x9c\x63\0\1\0\0\5\0\1\x0d\x0a\x2d\xb4\0\0\0\0IEND\xae\x42`\x82",
                     67));
    file("/f/clip.mp4", "video/mp4", std::string(64, '\0'));
    file("/f/data.zip", "application/zip", std::string("PK\5\6") + std::string(18, '\0'));
    file("/f/notes.txt", "text/plain", "plain notes, a document like any other");
    page("/canon-a", "<a href='/canon-c'>c</a>", "<link rel='canonical' href='/canon-b'>");
    page("/canon-b", "");
    page("/canon-c", "", "<link rel='canonical' href='/canon-c'>");
    const std::string docs =
        "<html><head><title>docs</title></head><body><div id='content'>"
        "the same bytes under two paths</div></body></html>";
    file("/docs/", "text/html", docs);
    file("/docs/index.html", "text/html", docs);
    // Page n links to the next twenty: most links of a page are already queued by others.
    s.Get(R"(/dense/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      count_hit(req.path);
      int n = std::stoi(req.matches[1]);
      std::string links;
      for (int k = n + 1; k <= n + 20; ++k)
        links += "<a href='/dense/" + std::to_string(k) + "'>" + std::to_string(k) + "</a>";
      res.set_content("<html><body><div id='content'>" + links + "</div></body></html>",
                      "text/html");
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }

 private:
  void page(const std::string& path, const std::string& links, const std::string& head = "") {
    file(path, "text/html",
         "<html><head><title>" + path + "</title>" + head + "</head><body><div id='content'>" +
             links + "</div></body></html>");
  }
  void file(const std::string& path, const std::string& type, const std::string& body) {
    server_.server().Get(path,
                         [this, type, body](const httplib::Request& req, httplib::Response& res) {
                           count_hit(req.path);
                           res.set_content(body, type);
                         });
  }
  void count_hit(const std::string& path) {
    std::lock_guard lock(mutex_);
    ++hits_[path];
  }

  test_support::LocalServer server_;
  std::mutex mutex_;
  std::map<std::string, int> hits_;
};

std::multiset<std::string> paths_of(const DocumentSite& site,
                                    const std::vector<std::string>& urls) {
  std::multiset<std::string> paths;
  const std::string root = site.url("");
  for (const auto& url : urls)
    paths.insert(url.substr(0, root.size()) == root ? url.substr(root.size()) : url);
  return paths;
}

void expect_identity_with_skips(const CrawlStats& stats) {
  EXPECT_EQ(stats.total_attempted, stats.successfully_crawled + stats.failed + stats.skipped());
}

}  // namespace

TEST(StreamingScraper, the_sections_of_a_page_are_one_document_while_routes_stay_apart) {
  DocumentSite site;
  CrawlBrowser browser;
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {site.url("/index#intro")};
  settings.crawl.depth = 2;
  settings.crawl.page_limit = 20;
  settings.crawl.workers = 2;
  auto outcome = browser.crawl(settings);
  // The start URL's own section goes too; each route of the application is a record.
  EXPECT_EQ(paths_of(site, outcome.urls),
            (std::multiset<std::string>{"/index", "/guide", "/app#/first", "/app#/second"}));
  EXPECT_EQ(site.hits("/guide"), 1);
  EXPECT_EQ(site.hits("/index"), 1);
  // Four links that differ only in their section are one URL offered once: nothing was queued
  // twice, so nothing was skipped as a copy.
  EXPECT_EQ(outcome.stats.duplicates_skipped, 0);
  EXPECT_EQ(outcome.unique_seen, 4u);
  expect_statistics_identity(outcome.stats);
  EXPECT_TRUE(test_support::process_group_ends(browser.close()));
}

TEST(StreamingScraper, files_the_browser_does_not_show_as_pages_are_skipped_at_their_answer) {
  DocumentSite site;
  CrawlBrowser browser;
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {site.url("/files")};
  settings.crawl.depth = 1;
  settings.crawl.page_limit = 20;
  settings.crawl.workers = 2;
  std::vector<PageFailure> reported;
  settings.on_page_failed = [&reported](const PageFailure& page) { reported.push_back(page); };
  auto outcome = browser.crawl(settings);
  EXPECT_EQ(paths_of(site, outcome.urls), (std::multiset<std::string>{"/files", "/f/notes.txt"}));
  EXPECT_EQ(outcome.stats.not_pages_skipped, 4);
  EXPECT_EQ(outcome.stats.failed, 0);
  expect_identity_with_skips(outcome.stats);
  // No second navigation and no retry after a time-out, which would ask for each file six
  // times; a video's own player may ask once more before its loading is stopped.
  for (const char* path : {"/f/doc.pdf", "/f/pic.png", "/f/data.zip"})
    EXPECT_EQ(site.hits(path), 1) << path;
  EXPECT_LE(site.hits("/f/clip.mp4"), 2);
  std::map<std::string, std::string> skipped;
  for (const auto& page : reported) skipped[page.url] = page.skipped.value_or("(not skipped)");
  EXPECT_EQ(skipped, (std::map<std::string, std::string>{
                         {site.url("/f/doc.pdf"), "content type application/pdf"},
                         {site.url("/f/pic.png"), "content type image/png"},
                         {site.url("/f/clip.mp4"), "content type video/mp4"},
                         {site.url("/f/data.zip"), "content type application/zip"}}));
  // The statistics keep their text; the skipped pages have a line after them.
  ASSERT_GE(outcome.ui_lines.size(), 2u);
  EXPECT_EQ(outcome.ui_lines.back(), "Non-page documents skipped: 4");
  EXPECT_EQ(outcome.ui_lines[outcome.ui_lines.size() - 2].substr(0, 24),
            "\n    Crawl completed in ");
  EXPECT_TRUE(test_support::process_group_ends(browser.close()));
}

TEST(StreamingScraper, canonical_pages_and_copies_are_skipped_only_when_asked) {
  DocumentSite site;
  CrawlBrowser browser;
  struct Case {
    const char* name;
    bool follow_canonical, skip_duplicates;
    std::multiset<std::string> records;
    int canonical_skipped, duplicates_skipped;
  };
  const std::vector<Case> cases = {
      {"neither", false, false, {"/canon-a", "/canon-c", "/docs/", "/docs/index.html"}, 0, 0},
      // /canon-a names /canon-b, crawled in its place at depth 0, so /canon-a's own link to
      // /canon-c (depth 1) is not followed; /canon-c names itself and is no copy.
      {"canonical", true, false, {"/canon-b", "/docs/", "/docs/index.html"}, 1, 0},
      {"duplicates", false, true, {"/canon-a", "/canon-c", "/docs/"}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScraperSettings settings = small_crawl();
    // One worker takes the start URLs in order, so the first of the two copies is kept.
    settings.crawl.urls = {site.url("/canon-a"), site.url("/docs/"), site.url("/docs/index.html")};
    settings.crawl.depth = c.follow_canonical ? 0 : 1;
    settings.crawl.page_limit = 20;
    settings.crawl.workers = 1;
    settings.crawl.follow_canonical = c.follow_canonical;
    settings.crawl.skip_duplicate_content = c.skip_duplicates;
    auto outcome = browser.crawl(settings);
    EXPECT_EQ(paths_of(site, outcome.urls), c.records);
    EXPECT_EQ(outcome.stats.canonical_skipped, c.canonical_skipped);
    EXPECT_EQ(outcome.stats.duplicate_content_skipped, c.duplicates_skipped);
    expect_identity_with_skips(outcome.stats);
  }
  EXPECT_TRUE(test_support::process_group_ends(browser.close()));
}

TEST(StreamingScraper, an_exact_limit_counts_distinct_pages_on_a_densely_linked_site) {
  DocumentSite site;
  CrawlBrowser browser;
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact limit" : "every queued URL counts");
    ScraperSettings settings = small_crawl();
    settings.crawl.urls = {site.url("/dense/0")};
    settings.crawl.depth = 10;
    settings.crawl.page_limit = 40;
    settings.crawl.workers = 4;
    settings.crawl.keep_workers = true;
    settings.crawl.exact_page_limit = exact;
    auto outcome = browser.crawl(settings);
    const int records = static_cast<int>(outcome.urls.size());
    EXPECT_EQ(std::set<std::string>(outcome.urls.begin(), outcome.urls.end()).size(),
              outcome.urls.size());
    if (exact) {
      EXPECT_EQ(records, 40);
      EXPECT_EQ(outcome.stats.duplicates_skipped, 0);
    } else {
      // Copies of queued pages use up the limit and are skipped when taken.
      EXPECT_LT(records, 40);
      EXPECT_EQ(records + outcome.stats.duplicates_skipped, 40);
    }
    expect_statistics_identity(outcome.stats);
  }
  EXPECT_TRUE(test_support::process_group_ends(browser.close()));
}

// The browser dies while one worker loads a page that never comes: every later attempt finds
// no tab to open. Each such page still fails as any page does (counted, reported with its
// reason); a page none of whose attempts could open a tab ends the worker, and the URLs left
// are named by the stalled-crawl failure instead of being passed over in silence.
TEST(StreamingScraper, a_page_whose_tab_cannot_be_replaced_is_counted_and_reported_failed) {
  const std::string gone = "Browser closed the DevTools pipe";
  struct Case {
    std::vector<std::string> paths;
    int failed;
    std::string stalled;
  };
  const std::vector<Case> cases = {
      // The only page: attempted 1, failed 1, the crawl ends as usual.
      {{"/hang"}, 1, ""},
      // The second page gets no tab on any attempt and ends the worker; the third is left.
      {{"/hang", "/p/0", "/p/1"}, 2, "Every page worker failed with 1 URLs still queued: " + gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.size());
    Site site;
    std::atomic<pid_t> browser_pid{0};
    std::string stalled;
    CrawlStats stats;
    std::vector<PageFailure> failures;
    std::atomic<bool> ended{false};
    runtime::LoopThread thread;
    thread.start(
        [&](runtime::EventLoop& loop) -> Awaitable<void> {
          browser::BrowserLayer layer;
          auto browser = co_await layer.launch(browser::Visibility::Headless);
          browser_pid = browser->pid();
          auto context = co_await browser->new_context();
          ScraperSettings settings = small_crawl();
          for (const auto& path : c.paths) settings.crawl.urls.push_back(site.url(path));
          settings.crawl.workers = 1;
          settings.retry_backoff_base = 0.05;
          settings.on_page_failed = [&failures](const PageFailure& failure) {
            failures.push_back(failure);
          };
          StreamingScraper scraper(loop, browser.get(), *context, settings);
          auto consume = [](PageResult) -> Awaitable<StreamControl> {
            co_return StreamControl::Continue;
          };
          try {
            co_await scraper.run(consume);
          } catch (const CrawlStalled& e) {
            stalled = e.what();
          }
          stats = scraper.stats();
        },
        [&](std::exception_ptr) { ended = true; });
    // The browser dies, as a crash would, once the site sees the page asked for.
    ASSERT_TRUE(site.wait_for_total_hits(1, std::chrono::seconds(60)));
    ::kill(-browser_pid, SIGKILL);
    // Bounded: the stream ends by itself, long before anyone would press Stop.
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!ended && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool ended_by_itself = ended;
    if (!ended_by_itself) thread.handle().cancel_all_tasks();
    thread.join();
    ASSERT_TRUE(ended_by_itself) << "the crawl waited for a worker that had ended";

    EXPECT_EQ(stalled, c.stalled);
    EXPECT_EQ(stats.total_attempted, c.failed);
    EXPECT_EQ(stats.failed, c.failed);
    expect_statistics_identity(stats);
    ASSERT_EQ(failures.size(), static_cast<size_t>(c.failed));
    for (int i = 0; i < c.failed; ++i) {
      EXPECT_EQ(failures[i].url, site.url(c.paths[i]));
      EXPECT_FALSE(failures[i].status.has_value());
      EXPECT_EQ(failures[i].error.value_or(""), gone);
    }
    EXPECT_TRUE(test_support::process_group_ends(browser_pid));
  }
}
