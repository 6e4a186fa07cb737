#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/LineSink.h"
#include "robots/PageDirectives.h"
#include "runtime/Awaitable.h"
#include "scraper/ContentFingerprints.h"
#include "scraper/CrawlRules.h"
#include "scraper/CrawlStats.h"
#include "scraper/LinkExtractor.h"
#include "scraper/PageResult.h"

namespace quarn::browser {
class Page;
struct Response;
}  // namespace quarn::browser
namespace quarn::url {
class URLHandler;
}

namespace quarn::scraper {

// What a loaded page says of itself to robots.
struct RobotsDirectives {
  robots::PageDirectives page;    // both sources together
  std::vector<std::string> meta;  // the content of each robots meta tag (ours or everybody's)
  std::string header;             // the X-Robots-Tag header, or empty
  std::string noindex_by;         // "robots meta noindex" or "X-Robots-Tag noindex", or empty
};

// Turns one URL into one page record: loads it in the worker's browser page, counts HTTP
// error answers, takes the links of the content areas, offers the followable ones to the
// crawl's link intake and builds the PageResult.
class PageCrawler {
 public:
  // `referrer` is the URL of the page the links were found on.
  using LinkIntake = std::function<runtime::Awaitable<void>(std::vector<std::string_view> urls,
                                                            int depth, std::string_view referrer)>;
  using UiLog = log::LineSink;

  PageCrawler(const CrawlRules& rules, const url::URLHandler& url_handler, CrawlStats& stats,
              LinkIntake on_found_links, UiLog ui_log, PageFailureSink on_failed = {});

  // No record when the server answered with an HTTP error status, or when the page was left
  // out on purpose (then `skipped` says why). Any other failure is raised after one console
  // line; cancellation passes through silently.
  runtime::Awaitable<PageOutcome> crawl(browser::Page& page, std::string url, int cur_depth);

  // The robots meta tags of the loaded page and the X-Robots-Tag header of its answer.
  static runtime::Awaitable<RobotsDirectives> robots_directives(
      browser::Page& page, const std::optional<browser::Response>& response);

  // The page's canonical URL, resolved by the browser, or empty when it names none.
  static runtime::Awaitable<std::string> canonical_url(browser::Page& page);

  // How long the tab of a parsed page whose network-idle wait ran out has to answer before it
  // counts as stuck: a page of many frames keeps its renderer busy for seconds once its
  // loading is stopped.
  static constexpr std::chrono::milliseconds kBusyPageGrace{5000};

  // Loads `url` waiting for network idle, and once more waiting only for the document when
  // that fails, unless the document was parsed when the network-idle wait ran out (then it is
  // taken as it stands). The second navigation's failure is raised. A document that kept
  // loading itself again is taken as the browser layer hands it over, with a WARNING.
  static runtime::Awaitable<std::optional<browser::Response>> navigate_with_fallback(
      browser::Page& page, std::string url, int timeout_ms);

 private:
  // Returns true when the status is an HTTP error (counted and reported).
  bool report_http_error(int status, const std::string& url);
  runtime::Awaitable<PageOutcome> load_and_process(browser::Page& page, const std::string& url,
                                                   int cur_depth);
  // A canonical URL on the page's host that names another document than the one loaded.
  std::optional<std::string> other_canonical(const std::string& canonical, const std::string& url,
                                             const std::string& address) const;

  const CrawlRules& rules_;
  CrawlStats& stats_;
  LinkIntake on_found_links_;
  UiLog ui_log_;
  PageFailureSink on_failed_;
  LinkExtractor extractor_;
  ContentFingerprints fingerprints_;  // with skip_duplicate_content: every page recorded
};

}  // namespace quarn::scraper
