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

#include "CrawlBrowser.h"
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
using quarn::scraper::test_crawl::CrawlBrowser;
using quarn::scraper::test_crawl::expect_statistics_identity;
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
  auto& browser = CrawlBrowser::shared();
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
  auto& browser = CrawlBrowser::shared();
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
  auto& browser = CrawlBrowser::shared();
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
}

TEST(StreamingScraper, the_limit_counts_queued_urls_and_copies_are_skipped_as_duplicates) {
  Site site;
  ScraperSettings settings = small_crawl();
  // Two texts of one address: both queued, one crawled. Three start URLs against a limit of 2.
  settings.crawl.urls = {site.url("/p/7"), site.url("/p/7/"), site.url("/p/8")};
  settings.crawl.page_limit = 2;
  settings.crawl.workers = 4;
  auto& browser = CrawlBrowser::shared();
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
  auto outcome = CrawlBrowser::shared().crawl(settings);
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
  auto outcome = CrawlBrowser::shared().crawl(settings);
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
