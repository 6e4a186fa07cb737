#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserLayer.h"
#include "browser/ContextOptions.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "scraper/StreamingScraper.h"

namespace quarn::scraper::test_crawl {

using runtime::Awaitable;
using runtime::StreamControl;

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

// Every page attempted was crawled or failed.
inline void expect_statistics_identity(const CrawlStats& stats) {
  EXPECT_EQ(stats.total_attempted, stats.successfully_crawled + stats.failed);
}

}  // namespace quarn::scraper::test_crawl
