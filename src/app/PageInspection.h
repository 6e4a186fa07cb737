#pragma once

#include <optional>
#include <string>

#include "scraper/LinkExtractor.h"

namespace quarn::app {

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
};

}  // namespace quarn::app
