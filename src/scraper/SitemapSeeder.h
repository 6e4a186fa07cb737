#pragma once

#include <string>
#include <vector>

#include "runtime/Awaitable.h"
#include "scraper/CrawlRules.h"

namespace quarn::url {
class URLHandler;
}

namespace quarn::scraper {

class SiteRobots;

// The pages the start URLs' sites list in their sitemaps: for each start URL's origin, the
// sitemaps its robots.txt names, else /sitemap.xml; indexes followed at most kMaxIndexLevels
// deep, at most kMaxFiles files per crawl. A file that cannot be fetched or read costs one
// WARNING line and the rest go on.
class SitemapSeeder {
 public:
  static constexpr int kMaxIndexLevels = 3;
  static constexpr size_t kMaxFiles = 200;

  SitemapSeeder(SiteRobots& robots, const CrawlRules& rules, const url::URLHandler& url_handler);

  // The listed pages that the crawl's rules let through (the start URL's site unless cross-domain
  // crawling is allowed, no excluded pattern or domain, robots.txt when it is obeyed),
  // normalised, in the order listed, at most `max_urls` of them.
  runtime::Awaitable<std::vector<std::string>> page_urls(const std::vector<std::string>& start_urls,
                                                         size_t max_urls);

 private:
  // Whether a listed page may be offered, judged against the start URL whose site listed it.
  runtime::Awaitable<bool> admitted(const std::string& page, const std::string& start_url);

  SiteRobots& robots_;
  const CrawlRules& rules_;
  const url::URLHandler& url_handler_;
};

}  // namespace quarn::scraper
