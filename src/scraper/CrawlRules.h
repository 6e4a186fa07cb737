#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quarn::scraper {

// Content areas in the order they were given: area name -> CSS selectors.
using ContentSelectors = std::vector<std::pair<std::string, std::vector<std::string>>>;

// What a crawl's page processing reads of its owner's settings.
struct CrawlRules {
  int page_timeout = 60000;  // milliseconds per navigation
  ContentSelectors content_selectors = {{"main", {"#content"}}};
  std::vector<std::string> exclude_patterns;
  std::set<std::string> exclude_domains;  // lower case
  bool allow_cross_domain = false;
  double rate_limit_pause = 5;  // seconds a worker rests after a 429 answer
};

}  // namespace quarn::scraper
