#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/Response.h"
#include "log/LineSink.h"
#include "robots/PageDirectives.h"
#include "runtime/Awaitable.h"
#include "scraper/ContentFingerprints.h"
#include "scraper/CrawlStats.h"
#include "scraper/LinkExtractor.h"
#include "scraper/PageResult.h"
#include "scraper/RenderChoice.h"
#include "scraper/ServedPage.h"
#include "settings/CrawlConfig.h"

namespace quarn::browser {
class Page;
}  // namespace quarn::browser
namespace quarn::url {
class URLHandler;
}

namespace quarn::scraper {

class RobotsGate;
class PlainFetcher;
struct PlainAnswer;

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
  // How many origins a page's redirects may lead through before robots.txt of each is known.
  static constexpr int kRedirectOrigins = 5;
  // `referrer` is the URL of the page the links were found on.
  using LinkIntake = std::function<runtime::Awaitable<void>(std::vector<std::string_view> urls,
                                                            int depth, std::string_view referrer)>;
  using UiLog = log::LineSink;

  // Runs before each navigation's request; a crawl under a Crawl-delay waits its turn there.
  using NavigationTurn = std::function<runtime::Awaitable<void>()>;

  // `robots_gate`, when the crawl obeys robots.txt: each navigation waits its turn, and a
  // redirect into a path its site disallows is never requested.
  // `rate_limit_pause`: seconds the page's worker rests after a 429 answer.
  // `changes`, in an incremental crawl: a page its state knows is asked for conditionally, and
  // a 304 answer gives an unchanged record that offers the links the state kept.
  // `plain`, when pages may be taken without the browser (render auto): each host's pages are
  // taken both ways until they agree, then plainly (see RenderChoice).
  PageCrawler(const settings::CrawlConfig& config, double rate_limit_pause,
              const url::URLHandler& url_handler, CrawlStats& stats, LinkIntake on_found_links,
              UiLog ui_log, PageFailureSink on_failed = {}, RobotsGate* robots_gate = nullptr,
              state::ChangeTracker* changes = nullptr, PlainFetcher* plain = nullptr);

  // No record when the server answered with an HTTP error status, or when the page was left
  // out on purpose (then `skipped` says why). A record with `canonical` set waits on that page. Any
  // other failure is raised after one console line; cancellation passes through silently.
  runtime::Awaitable<PageOutcome> crawl(browser::Page& page, std::string url, int cur_depth);

  // The robots meta tags of the loaded page and the X-Robots-Tag header of its answer.
  // The directives of robots meta tags with these contents and of the answer's X-Robots-Tag.
  static RobotsDirectives directives_of(std::vector<std::string> meta,
                                        const std::optional<browser::Response>& response);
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
  // taken as it stands). The second navigation's failure is raised; so is the first's when the
  // page's document gate refused a request of it, which a second try would only ask again. A
  // document that kept loading itself again is taken as the browser layer hands it over, with a
  // WARNING.
  static runtime::Awaitable<std::optional<browser::Response>> navigate_with_fallback(
      browser::Page& page, std::string url, std::chrono::milliseconds timeout,
      NavigationTurn turn = {});

  // Whether a record held on its canonical page may go on as a page of its own: false when
  // skip_duplicate_content finds its HTML recorded before (then it is counted as recorded).
  bool claim_content(const PageResult& record);

 private:
  // A loaded page on its way to a record, however it was taken.
  struct TakenPage {
    PageResult result;  // its URL, HTML and links (a plain page's title and address too)
    DocumentBase base;
    std::optional<browser::Response> response;
    RobotsDirectives robots;
    std::optional<std::string> canonical;  // the followed canonical page, if any
  };
  // A plainly taken page's content areas and what its HTML says of itself.
  struct PlainReading {
    ServedPage served;
    DocumentBase base;
    PageLinks links;
    std::string text;
  };

  // Returns true when the status is an HTTP error (counted and reported).
  bool report_http_error(int status, const std::string& url);
  runtime::Awaitable<PageOutcome> load_and_process(browser::Page& page, const std::string& url,
                                                   int cur_depth);
  // The page loaded in the browser; with `compare`, then asked for plainly too, and what the
  // two readings came to told to the render choice.
  runtime::Awaitable<PageOutcome> rendered_page(browser::Page& page, const std::string& url,
                                                int cur_depth, std::optional<state::PageState> kept,
                                                bool compare);
  // The page taken with a plain request; nothing when only the browser can take it (the
  // answer needs it, or the page has a <noscript>, a meta refresh, or empty content areas).
  runtime::Awaitable<std::optional<PageOutcome>> plain_page(
      browser::Page& page, const std::string& url, int cur_depth,
      const std::optional<state::PageState>& kept);
  // The reading of a plain answer's HTML; nothing, with the reason, when only the browser can
  // take the page.
  std::optional<PlainReading> read_plainly(const PlainAnswer& answer, const std::string& url,
                                           std::string& needs_browser) const;
  runtime::Awaitable<void> compare_plainly(browser::Page& page, const std::string& url,
                                           const PageResult& rendered);
  // Offers the page's links and makes its record, or the outcome that keeps it out.
  runtime::Awaitable<PageOutcome> finish(browser::Page& page, TakenPage taken, int cur_depth,
                                         bool rendered);
  // Navigates, learning the robots.txt of each origin a redirect leads to; sets `refused` when
  // the page's site disallows a request of it.
  runtime::Awaitable<std::optional<browser::Response>> load(browser::Page& page,
                                                            const std::string& url,
                                                            std::optional<PageSkip>& refused);
  // The outcome of an answer that gives no page: an HTTP error, or a document that is none.
  runtime::Awaitable<std::optional<PageOutcome>> without_page(
      const std::optional<browser::Response>& response, const std::string& url);
  // The page's canonical page when follow_canonical is on and it names another page of its
  // host that an ordinary link to it would be followed to.
  runtime::Awaitable<std::optional<std::string>> followed_canonical(browser::Page& page,
                                                                    const std::string& url,
                                                                    const DocumentBase& base);
  std::optional<std::string> followed_canonical(const std::string& named, const std::string& url,
                                                const DocumentBase& base) const;
  // The record of a page the server said is as the state kept it: its links are those the
  // state kept, offered again.
  runtime::Awaitable<PageOutcome> unchanged_page(const std::string& url, int cur_depth,
                                                 state::PageState kept,
                                                 const browser::Response& answer);
  // What the crawl state is to keep of a loaded page; its HTML's hash is the scheduler's part.
  static state::PageState page_state(const std::string& url, const browser::Response* response,
                                     const std::string& address,
                                     const std::vector<std::string_view>& offered,
                                     const std::string& link_rules);
  // The title and address of the loaded page, and the record's time.
  runtime::Awaitable<void> complete_record(browser::Page& page, PageResult& result, bool rendered);
  // A canonical URL on the page's host that names another document than the one loaded.
  std::optional<std::string> other_canonical(const std::string& canonical, const std::string& url,
                                             const std::string& address) const;

  const settings::CrawlConfig& config_;
  double rate_limit_pause_;
  CrawlStats& stats_;
  LinkIntake on_found_links_;
  UiLog ui_log_;
  PageFailureSink on_failed_;
  LinkExtractor extractor_;
  ContentFingerprints fingerprints_;  // with skip_duplicate_content: every page recorded
  RobotsGate* robots_gate_;
  state::ChangeTracker* changes_;
  PlainFetcher* plain_;
  RenderChoice render_choice_;  // with `plain_`: how each host's next page is taken
  // A digest of the rules this crawl takes a page's links under: a page the state kept under
  // other rules is loaded again, so that its links are taken anew.
  std::string link_rules_;
};

}  // namespace quarn::scraper
