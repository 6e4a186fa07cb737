#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browser/BrowserLayer.h"
#include "browser/ContextOptions.h"
#include "runtime/EventLoop.h"
#include "scraper/StreamingScraper.h"
#include "support/Processes.h"

namespace quarn::scraper::test_crawl {

using runtime::Awaitable;
using runtime::StreamControl;

// What one crawl gave: the records in stream order and by URL, every page reported without a
// record, the statistics and the lines for the person.
struct Crawl {
  std::vector<std::string> urls;  // records in stream order
  std::set<std::string> recorded;
  std::map<std::string, PageResult> records;  // by URL
  std::vector<PageFailure> failures;
  CrawlStats stats;
  size_t unique_seen = 0;
  std::vector<std::string> ui_lines;

  // Why each skipped page was left out, by URL.
  std::map<std::string, std::string> skipped() const {
    std::map<std::string, std::string> reasons;
    for (const auto& failure : failures)
      if (failure.skipped) reasons[failure.url] = *failure.skipped;
    return reasons;
  }
};

// Sees each record as the consumer gets it and says whether the stream goes on.
using RecordCheck = std::function<StreamControl(const PageResult&)>;

// A headless browser that crawls run in, each in a context of its own that is closed before
// the crawl returns: a launch costs far more than a crawl of a few pages.
class CrawlBrowser {
 public:
  CrawlBrowser() {
    loop_.run_until_complete([](CrawlBrowser& self) -> Awaitable<void> {
      self.browser_ = co_await self.layer_.launch(browser::Visibility::Headless);
    }(*this));
    pid_ = browser_->pid();
  }
  ~CrawlBrowser() { close(); }
  CrawlBrowser(const CrawlBrowser&) = delete;
  CrawlBrowser& operator=(const CrawlBrowser&) = delete;

  // The browser of this test program's crawls that need nothing of a fresh one, started by the
  // first of them. It is ended after the last test, which fails if any of its processes is left.
  static CrawlBrowser& shared();

  // Runs one crawl; its pages are taken at their load event, as these crawls are about the
  // queue, the workers and the limits, not the wait for a quiet network (the browser's own
  // tests cover it).
  Crawl crawl(ScraperSettings settings) {
    browser::ContextOptions options;
    options.idle_wait = std::chrono::milliseconds(0);
    return crawl(std::move(settings), std::move(options));
  }

  // Runs one crawl whose pages get `options`; `check` sees each record.
  Crawl crawl(ScraperSettings settings, browser::ContextOptions options,
              RecordCheck check = nullptr) {
    Crawl outcome;
    // Kept as well as passed on to a handler the test gave.
    settings.on_page_failed =
        [&outcome, given = std::move(settings.on_page_failed)](const PageFailure& failure) {
          outcome.failures.push_back(failure);
          if (given) given(failure);
        };
    settings.lines = [&outcome](const std::string& line) { outcome.ui_lines.push_back(line); };
    loop_.run_until_complete([](runtime::EventLoop& loop, browser::Browser& browser,
                                ScraperSettings settings, browser::ContextOptions options,
                                RecordCheck check, Crawl& outcome) -> Awaitable<void> {
      auto context = co_await browser.new_context(options);
      StreamingScraper scraper(loop, &browser, *context, std::move(settings));
      auto consume = [&outcome, &check](PageResult record) -> Awaitable<StreamControl> {
        const StreamControl control = check ? check(record) : StreamControl::Continue;
        outcome.urls.push_back(record.url);
        outcome.recorded.insert(record.url);
        std::string url = record.url;
        outcome.records.emplace(std::move(url), std::move(record));
        co_return control;
      };
      co_await scraper.run(consume);
      outcome.stats = scraper.stats();
      outcome.unique_seen = scraper.url_handler().seen_urls().size();
      co_await context->close();
    }(loop_, *browser_, std::move(settings), std::move(options), std::move(check), outcome));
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

// Holds the shared browser and ends it once every test of the program has run.
class SharedCrawlBrowser : public ::testing::Environment {
 public:
  CrawlBrowser& browser() {
    if (!browser_) browser_ = std::make_unique<CrawlBrowser>();
    return *browser_;
  }

  void TearDown() override {
    if (!browser_) return;
    const pid_t pid = browser_->close();
    browser_.reset();
    EXPECT_TRUE(test_support::process_group_ends(pid)) << "the shared browser left a process";
  }

 private:
  std::unique_ptr<CrawlBrowser> browser_;
};

// Registered before the tests run; gtest owns it. A program that never asks for the browser
// starts none.
inline SharedCrawlBrowser* const shared_crawl_browser =
    static_cast<SharedCrawlBrowser*>(::testing::AddGlobalTestEnvironment(new SharedCrawlBrowser));

inline CrawlBrowser& CrawlBrowser::shared() {
  return shared_crawl_browser->browser();
}

// Runs one crawl in a browser of its own, for pages that may leave a renderer busy after their
// tab is gone; checks that every process of that browser ends with it.
inline Crawl crawl_alone(ScraperSettings settings, browser::ContextOptions options = {}) {
  CrawlBrowser browser;
  Crawl outcome = browser.crawl(std::move(settings), std::move(options));
  EXPECT_TRUE(test_support::process_group_ends(browser.close()));
  return outcome;
}

// Every page attempted was crawled or failed.
inline void expect_statistics_identity(const CrawlStats& stats) {
  EXPECT_EQ(stats.total_attempted, stats.successfully_crawled + stats.failed);
}

}  // namespace quarn::scraper::test_crawl
