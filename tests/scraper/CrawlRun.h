#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SmallCrawl.h"
#include "browser/BrowserLayer.h"
#include "runtime/EventLoop.h"
#include "scraper/StreamingScraper.h"

namespace quarn::scraper::test_crawl {

// What one crawl gave: the records' URLs, every page reported without a record, the
// statistics and the lines for the person.
struct Crawl {
  std::set<std::string> recorded;
  std::map<std::string, PageResult> records;  // by URL
  pid_t browser_pid = 0;                      // its process group is ended once the crawl is
  std::vector<PageFailure> failures;
  CrawlStats stats;
  std::vector<std::string> ui_lines;

  // Why each skipped page was left out, by URL.
  std::map<std::string, std::string> skipped() const {
    std::map<std::string, std::string> reasons;
    for (const auto& failure : failures)
      if (failure.skipped) reasons[failure.url] = *failure.skipped;
    return reasons;
  }
};

// Checks that requests the server saw, at `times`, kept a Crawl-delay of `delay` seconds. A
// request reaches the server some way after the browser sent it, later on a loaded machine and
// later still for a new tab's first, so single gaps may shrink by that; over the whole run the
// delays add up, while without them the requests come milliseconds apart.
inline void expect_spaced_by(std::vector<std::chrono::steady_clock::time_point> times,
                             double delay) {
  ASSERT_GE(times.size(), 3u);
  std::sort(times.begin(), times.end());
  auto seconds = [](auto from, auto to) {
    return std::chrono::duration<double>(to - from).count();
  };
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_GE(seconds(times[i - 1], times[i]), delay / 4) << "gap " << i;
  EXPECT_GE(seconds(times.front(), times.back()), delay * (times.size() - 1) - 0.75);
}

// Runs one crawl with a headless browser of its own, closed before it returns; the crawl's
// pages get `options`.
inline Crawl crawl(ScraperSettings settings, browser::ContextOptions options = {}) {
  Crawl outcome;
  settings.on_page_failed = [&outcome](const PageFailure& failure) {
    outcome.failures.push_back(failure);
  };
  settings.lines = [&outcome](const std::string& line) { outcome.ui_lines.push_back(line); };
  runtime::EventLoop loop;
  browser::BrowserLayer layer;
  loop.run_until_complete([](runtime::EventLoop& loop, browser::BrowserLayer& layer,
                             ScraperSettings settings, browser::ContextOptions options,
                             Crawl& outcome) -> runtime::Awaitable<void> {
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    outcome.browser_pid = browser->pid();
    {
      auto context = co_await browser->new_context(options);
      StreamingScraper scraper(loop, browser.get(), *context, std::move(settings));
      co_await scraper.run(
          [&outcome](PageResult record) -> runtime::Awaitable<runtime::StreamControl> {
            outcome.recorded.insert(record.url);
            std::string url = record.url;
            outcome.records.emplace(url, std::move(record));
            co_return runtime::StreamControl::Continue;
          });
      outcome.stats = scraper.stats();
      co_await context->close();
    }
    co_await browser->close();
  }(loop, layer, std::move(settings), std::move(options), outcome));
  return outcome;
}

}  // namespace quarn::scraper::test_crawl
