#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "robots/SitemapReader.h"
#include "runtime/Awaitable.h"
#include "settings/CrawlConfig.h"

namespace quarn::url {
class URLHandler;
}

namespace quarn::scraper {

class SiteRobots;

// The pages the start URLs' sites list in their sitemaps: for each start URL's origin, the
// sitemaps its robots.txt names, else /sitemap.xml; indexes followed at most kMaxIndexLevels
// deep, at most kMaxFiles files per crawl (refused ones included). A file that cannot be
// fetched or read costs one WARNING line and the rest go on.
//
// Sitemaps are read through the crawl's own tab, cookies and all, so only from the origin
// (scheme, host and port) of the start URL whose robots.txt names them, which has passed the
// job's address rules: a Sitemap line or an index entry elsewhere (another host or port, a
// file: or data: URL) is never requested, with one WARNING line.
class SitemapSeeder {
 public:
  static constexpr int kMaxIndexLevels = 3;
  static constexpr size_t kMaxFiles = 200;

  // Takes the pages of one sitemap as soon as it has been read; answers how many more pages
  // could still be queued.
  using PageSink = std::function<runtime::Awaitable<size_t>(std::vector<std::string> pages)>;

  SitemapSeeder(SiteRobots& robots, const settings::CrawlConfig& config,
                const url::URLHandler& url_handler);

  // Hands `sink` the listed pages that the crawl's rules let through (the start URL's site
  // unless cross-domain crawling is allowed, http or https, no excluded pattern or domain,
  // robots.txt when it is obeyed), normalised, in the order listed, at most `room` of them,
  // until the sink answers that no more fit. Reading stops `time_limit` seconds after the call:
  // the files not read by then are dropped with one WARNING line.
  runtime::Awaitable<void> offer_pages(std::vector<std::string> start_urls, size_t room,
                                       double time_limit, PageSink sink);

 private:
  struct File {
    std::string url;
    int level = 0;       // 0 for the site's own, one more for each index it came through
    std::string origin;  // of the start URL whose site named it: the only one it may be read from
  };

  // The sitemaps each start URL's origin names, once per origin.
  runtime::Awaitable<std::deque<File>> named_sitemaps(const std::vector<std::string>& start_urls);
  // The file's sitemap; absent after a WARNING line, or once out of time.
  runtime::Awaitable<std::optional<robots::Sitemap>> read(const File& file);
  // The pages of `sitemap` that may be offered and were not offered before, at most `room`.
  runtime::Awaitable<std::vector<std::string>> admitted_pages(const robots::Sitemap& sitemap,
                                                              const File& file, size_t room);
  // Whether a listed page may be offered, judged against the start URL whose site listed it.
  runtime::Awaitable<bool> admitted(const std::string& page, const std::string& start_url);
  // True once the time limit has passed; the first call that finds it so says so.
  bool out_of_time();

  SiteRobots& robots_;
  const settings::CrawlConfig& config_;
  const url::URLHandler& url_handler_;
  double time_limit_ = 0;
  double deadline_ = 0;
  bool late_ = false;
  std::set<std::string> listed_;  // the pages offered so far
};

}  // namespace quarn::scraper
