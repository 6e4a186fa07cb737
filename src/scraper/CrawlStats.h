#pragma once

#include <map>
#include <string>
#include <vector>

namespace quarn::scraper {

// A host whose pages went back to the browser: the page that read otherwise without it.
struct RenderFallback {
  std::string host;
  std::string url;
  std::string what;  // what differed, for people
};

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

  // Recorded pages by how they were taken (render auto): in the browser or with a plain
  // request; and the hosts put back in the browser, in the order it happened.
  int rendered_pages = 0;
  int plain_pages = 0;
  std::vector<RenderFallback> render_fallbacks;

  // One counter of pages left out on purpose, as the crawl's line and the job's report name it.
  struct SkipCount {
    const char* label;  // "Skipped by robots.txt"
    const char* key;    // "robots_txt"
    int count = 0;
  };
  // Every counter of pages left out on purpose, in the order of the crawl's lines: the one list
  // that the final lines, the report and skipped() read.
  std::vector<SkipCount> skip_counts() const {
    return {{"Non-page documents skipped", "not_pages", not_pages_skipped},
            {"Canonical pages skipped", "canonical", canonical_skipped},
            {"Duplicate pages skipped", "duplicate_content", duplicate_content_skipped},
            {"Skipped by robots.txt", "robots_txt", robots_txt_skipped},
            {"Skipped by robots meta", "robots_meta", robots_meta_skipped}};
  }

  int skipped() const {
    int total = 0;
    for (const auto& skip : skip_counts()) total += skip.count;
    return total;
  }
};

}  // namespace quarn::scraper
