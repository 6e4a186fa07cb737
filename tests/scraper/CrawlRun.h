#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "browser/BrowserLayer.h"
#include "log/LoggerService.h"
#include "runtime/EventLoop.h"
#include "scraper/StreamingScraper.h"

namespace quarn::scraper::testing {

// What one crawl gave: the records' URLs, every page reported without a record, the
// statistics and the lines for the person.
struct Crawl {
  std::set<std::string> recorded;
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

// Runs one crawl with a headless browser of its own, closed before it returns.
inline Crawl crawl(ScraperSettings settings) {
  Crawl outcome;
  settings.on_page_failed = [&outcome](const PageFailure& failure) {
    outcome.failures.push_back(failure);
  };
  LoggerService::get_instance().set_callback(
      [&outcome](const std::string& line) { outcome.ui_lines.push_back(line); });
  runtime::EventLoop loop;
  browser::BrowserLayer layer;
  loop.run_until_complete([](runtime::EventLoop& loop, browser::BrowserLayer& layer,
                             ScraperSettings settings, Crawl& outcome) -> runtime::Awaitable<void> {
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    {
      auto context = co_await browser->new_context();
      StreamingScraper scraper(loop, browser.get(), *context, std::move(settings));
      co_await scraper.run(
          [&outcome](PageResult record) -> runtime::Awaitable<runtime::StreamControl> {
            outcome.recorded.insert(record.url);
            co_return runtime::StreamControl::Continue;
          });
      outcome.stats = scraper.stats();
      co_await context->close();
    }
    co_await browser->close();
  }(loop, layer, std::move(settings), outcome));
  LoggerService::get_instance().set_callback({});
  return outcome;
}

}  // namespace quarn::scraper::testing
