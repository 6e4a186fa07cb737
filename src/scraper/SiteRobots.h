#pragma once

#include <map>
#include <memory>
#include <string>

#include "browser/Page.h"
#include "robots/RobotsRules.h"
#include "runtime/Awaitable.h"
#include "runtime/Lock.h"
#include "runtime/Waiter.h"

namespace quarn::browser {
class BrowserContext;
}

namespace quarn::scraper {

// Whether a site's robots.txt binds the crawl, or is read only for its Sitemap lines.
enum class RobotsUse { Obey, SitemapsOnly };

// A crawl's view of each site's robots.txt: fetched once per origin, before the first page of
// that origin is loaded, and the Crawl-delay between page starts on each origin.
//
// The files are read through a tab of the crawl's own context, kept for this (Page::fetch_file:
// a navigation held by the Fetch domain at its answer), so the server sees the same user agent,
// cookies and first-party request as for the pages: a signed-in intranet answers robots.txt as
// it answers them, and a gzip sitemap is read instead of downloaded. So that those cookies go
// nowhere else, a file follows a redirect only on its own host (http to https, another path);
// one that leads elsewhere is not followed, and the file is not answered. One file is fetched at a
// time, a robots.txt before any sitemap waiting with it; the crawl's pages keep loading
// meanwhile.
class SiteRobots {
 public:
  static constexpr double kMaxCrawlDelay = 30;  // seconds; a site asking more gets this
  static constexpr int kFetchTimeoutMs = 30000;

  SiteRobots(browser::BrowserContext& context, RobotsUse use);
  SiteRobots(const SiteRobots&) = delete;
  SiteRobots& operator=(const SiteRobots&) = delete;

  // The rules of `url`'s origin. A 4xx answer allows everything; a 5xx answer or none at all
  // (the tab's set-up or the file timing out included) allows nothing (with one WARNING line
  // when the rules are obeyed). Only an http or https origin has a robots.txt to ask.
  runtime::Awaitable<std::shared_ptr<const robots::RobotsRules>> rules_for(std::string url);
  // The rules of `url`'s origin when they have been read already, else null; never waits.
  std::shared_ptr<const robots::RobotsRules> known_rules(const std::string& url) const;
  // Waits until a page of `url`'s origin may start: the origin's Crawl-delay after the start
  // before. Each call takes the next free slot, so workers sharing a host queue up.
  runtime::Awaitable<void> wait_turn(std::string url);
  // Any other file of a site (a sitemap), read the same way, given up at `until` (a
  // runtime::now() time) if not before; raises BrowserError for no answer. The caller answers
  // for the address: the tab sends the crawl's cookies wherever it is pointed.
  runtime::Awaitable<browser::FetchedFile> fetch(std::string url, size_t max_bytes, double until);
  // Closes the tab; called once the crawl is done.
  runtime::Awaitable<void> close();

  // "scheme://host:port" of a URL, without user information; empty when it has no host.
  static std::string origin_of(const std::string& url);

 private:
  runtime::Awaitable<browser::FetchedFile> fetch_locked(const std::string& url, size_t max_bytes,
                                                        int timeout_ms);
  runtime::Awaitable<robots::RobotsRules> read_robots(const std::string& origin);
  // The tab for a robots.txt read, which a sitemap fetch lets go first.
  runtime::Awaitable<runtime::Semaphore::Guard> robots_turn();

  browser::BrowserContext& context_;
  RobotsUse use_;
  std::unique_ptr<browser::Page> page_;
  runtime::Lock lock_;
  int robots_waiting_ = 0;  // robots.txt reads waiting for the tab
  runtime::WaitList robots_waited_;
  std::map<std::string, std::shared_ptr<const robots::RobotsRules>> rules_;
  std::map<std::string, double> next_start_;  // origin -> earliest start of its next page
};

}  // namespace quarn::scraper
