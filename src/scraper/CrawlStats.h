#pragma once

#include <map>
#include <string>

namespace quarn::scraper {

// The counters and times of one crawl.
struct CrawlStats {
  int total_attempted = 0;
  int duplicates_skipped = 0;
  int successfully_crawled = 0;
  int failed = 0;
  double start_time = 0.0;
  double end_time = 0.0;
  // HTTP error answers by class: "404", "403", "429", "500", "other".
  std::map<std::string, int> errors = {
      {"404", 0}, {"403", 0}, {"429", 0}, {"500", 0}, {"other", 0}};

  // Attempted pages that loaded but were left out on purpose; neither crawled nor failed, so
  // total_attempted = successfully_crawled + failed + skipped().
  int not_pages_skipped = 0;
  int canonical_skipped = 0;
  int duplicate_content_skipped = 0;
  int robots_txt_skipped = 0;   // disallowed by the site's robots.txt: never loaded
  int robots_meta_skipped = 0;  // a robots meta tag or X-Robots-Tag header said noindex

  int skipped() const {
    return not_pages_skipped + canonical_skipped + duplicate_content_skipped + robots_txt_skipped +
           robots_meta_skipped;
  }
};

}  // namespace quarn::scraper
