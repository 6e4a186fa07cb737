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
};

}  // namespace quarn::scraper
