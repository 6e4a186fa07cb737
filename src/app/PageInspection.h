#pragma once

#include <optional>
#include <string>

#include "scraper/LinkExtractor.h"
#include "scraper/PageCrawler.h"

namespace quarn::app {

// What robots.txt and the page itself say to a crawl that obeys them.
struct RobotsInspection {
  std::string page_rule;  // the robots.txt verdict on the page itself
  scraper::RobotsDirectives directives;
  // For each anchor of the analysis, in order: "allowed", "allowed by Allow: /x", "disallowed
  // by Disallow: /y", or empty for an anchor that gave no URL.
  std::vector<std::string> anchor_rules;
};

// What a crawl would see of one page.
struct PageInspection {
  std::string url;            // as screened, the URL the crawl would be given
  std::optional<int> status;  // of the final response after redirects; absent without one
  std::string final_url;      // the page's address after loading
  std::string title;
  std::string canonical_url;  // what its <link rel="canonical"> names, resolved; empty if none
  // The crawl records nothing for an HTTP error answer and takes no links from it, so the
  // analysis is left empty then.
  bool http_error = false;
  scraper::PageLinksAnalysis analysis;
  std::optional<RobotsInspection> robots;  // with --robots
};

}  // namespace quarn::app
