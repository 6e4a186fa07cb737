#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "CrawlBrowser.h"
#include "SmallCrawl.h"
#include "scraper/StreamingScraper.h"

namespace quarn::scraper::test_crawl {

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

// Runs one crawl in the program's shared browser; the crawl's pages get `options`.
inline Crawl crawl(ScraperSettings settings, browser::ContextOptions options = {}) {
  return CrawlBrowser::shared().crawl(std::move(settings), std::move(options));
}

}  // namespace quarn::scraper::test_crawl
