#pragma once

#include <string>
#include <vector>

namespace quarn::scraper {

// One followed or followable link of a page.
struct PageLink {
  std::string href;   // normalised URL
  std::string text;   // the anchor's text pieces, trimmed, joined without a separator
  std::string title;  // the anchor's title attribute, or empty

  bool operator==(const PageLink&) const = default;
};

struct PageLinks {
  std::vector<PageLink> internal;
  std::vector<PageLink> external;
};

struct PageMetadata {
  std::string title;
  std::string url;  // the address after loading, after any redirects
};

// The record of one loaded page.
struct PageResult {
  std::string url;      // as taken from the to-do queue, not the address after redirects
  std::string content;  // the whole page HTML as the browser serialised it
  PageLinks links;
  PageMetadata metadata;
  double crawl_timestamp = 0;
};

}  // namespace quarn::scraper
