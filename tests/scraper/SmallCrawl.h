#pragma once

#include "scraper/StreamingScraper.h"

namespace quarn::scraper::test_crawl {

// The scheduler's settings a test starts from: the start pages only (depth 0), at most 25 URLs
// queued, 10 page workers. Each test sets what it is about.
inline ScraperSettings small_crawl() {
  ScraperSettings settings;
  settings.crawl.depth = 0;
  settings.crawl.page_limit = 25;
  settings.crawl.workers = 10;
  return settings;
}

}  // namespace quarn::scraper::test_crawl
