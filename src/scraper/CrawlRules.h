#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "settings/JobSettings.h"

namespace quarn::scraper {

using settings::ContentSelectors;

// What a crawl's page processing reads of its owner's settings.
struct CrawlRules {
  int page_timeout = settings::kPageTimeoutMs;  // per navigation
  ContentSelectors content_selectors = settings::default_content_selectors();
  std::vector<std::string> exclude_patterns;
  std::set<std::string> exclude_domains;  // lower case
  bool allow_cross_domain = false;
  double rate_limit_pause = 5;  // seconds a worker rests after a 429 answer
  // A page whose <link rel="canonical"> names another page of its host is not recorded; that
  // page is offered at the same depth instead.
  bool follow_canonical = false;
  // A page whose HTML is byte for byte that of a page recorded before is not recorded again.
  bool skip_duplicate_content = false;
  // robots.txt decides which URLs are loaded (the scheduler's part) and the page's robots meta
  // tags and X-Robots-Tag headers whether it is recorded and its links followed; an anchor with
  // rel="nofollow" is dropped.
  bool respect_robots = false;
};

}  // namespace quarn::scraper
