#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/LineSink.h"
#include "scraper/ContentAnchors.h"
#include "scraper/PageResult.h"
#include "settings/CrawlConfig.h"

namespace quarn::url {
class URLHandler;
}

namespace quarn::scraper {

// What became of one anchor of the content areas.
struct AnchorVerdict {
  enum class Kind { Internal, External, Dropped };
  std::string href;                       // trimmed
  std::optional<std::string> normalized;  // absent when it never got that far
  Kind kind = Kind::Dropped;
  std::string reason;  // why it was dropped, or why an external link is not followed
};

// Where a loaded document's relative links lead, as the browser has it. An empty text
// stands for the URL being crawled.
struct DocumentBase {
  std::string base_url;  // document.baseURI: the address after redirects, or the <base href>
  std::string address;   // the document's own address after redirects
};

// The content areas and links of one page's HTML.
struct PageLinksAnalysis {
  std::string base_url;                         // what the relative links were resolved against
  std::vector<std::string> content_area_notes;  // "{area}: {selector}"
  bool fallback_to_body = false;
  PageLinks links;
  std::vector<AnchorVerdict> anchors;
};

struct SortedLinks;
struct PageBearings;

// Whether an analysis keeps what became of every anchor: inspecting a page shows it, a crawl
// has no use for it and a page of many links would pay for it.
enum class AnchorVerdicts { Keep, Drop };

// Parses a page, moves its content areas into a container, and sorts the links found in
// them by the crawl's rules. Everything here is synchronous: the browser work is the caller's.
class LinkExtractor {
 public:
  using UiLog = log::LineSink;

  LinkExtractor(const settings::CrawlConfig& config, const url::URLHandler& url_handler,
                UiLog ui_log);

  // `url` is the URL being crawled, exactly as received; relative links resolve against the
  // document's base. Raises for an invalid selector and for a page with no content area and
  // no body.
  PageLinksAnalysis analyse(std::string_view html, const std::string& url,
                            const DocumentBase& document = {},
                            AnchorVerdicts verdicts = AnchorVerdicts::Keep) const;

  // Whether an anchor to `href` on the page `url` would be kept as an internal link: the rules
  // every link passes (exclusions, the wiki-space and site-root rules, the page's own host).
  bool keeps_internal(const std::string& href, const std::string& url,
                      const DocumentBase& document = {}) const;

  // The URLs to offer for crawling: every internal link, and the external ones too when
  // cross-domain crawling is allowed. They point into `links`, which must outlive them.
  std::vector<std::string_view> found_links(const PageLinks& links) const;

 private:
  // Says where the page's links were taken from: its content areas, or the body.
  void report_scope(const std::string& url, const PageLinksAnalysis& analysis) const;
  // What becomes of one anchor; a kept link goes into `sorted`.
  AnchorVerdict judge_anchor(const AnchorFacts& anchor, const PageBearings& page,
                             SortedLinks& sorted) const;
  std::string comparable_url(const std::string& url) const;
  PageBearings bearings(const std::string& url, const DocumentBase& document) const;

  const settings::CrawlConfig& config_;
  const url::URLHandler& url_handler_;
  UiLog ui_log_;
};

}  // namespace quarn::scraper
