#include "scraper/LinkExtractor.h"

#include <deque>
#include <unordered_set>

#include "html/Errors.h"
#include "log/ConsoleLog.h"
#include "scraper/LinkRules.h"
#include "text/Trim.h"
#include "url/URLHandler.h"
#include "url/UrlParts.h"

namespace quarn::scraper {

namespace {

using Kind = AnchorVerdict::Kind;

// Links keyed by normalised URL: a repeated URL keeps its first position and takes the
// latest anchor's text and title. The index holds positions, not another copy of each URL.
// A deque, since a vector that grows holds its old and its new block at once.
class LinkMap {
 public:
  void store(PageLink link) {
    links_.push_back(std::move(link));
    auto [it, inserted] = index_.insert(links_.size() - 1);
    if (!inserted) {
      links_[*it] = std::move(links_.back());
      links_.pop_back();
    }
  }
  // Moved into a vector of their exact number, each link's room in the deque given back as
  // it goes: a page of many links never holds them twice over.
  std::vector<PageLink> take() {
    index_.clear();
    std::vector<PageLink> links;
    links.reserve(links_.size());
    for (; !links_.empty(); links_.pop_front()) links.push_back(std::move(links_.front()));
    return links;
  }

 private:
  struct HrefHash {
    const std::deque<PageLink>* links;
    size_t operator()(size_t at) const { return std::hash<std::string>()((*links)[at].href); }
  };
  struct SameHref {
    const std::deque<PageLink>* links;
    bool operator()(size_t a, size_t b) const { return (*links)[a].href == (*links)[b].href; }
  };

  std::deque<PageLink> links_;
  std::unordered_set<size_t, HrefHash, SameHref> index_{0, HrefHash{&links_}, SameHref{&links_}};
};

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += separator;
    joined += parts[i];
  }
  return joined;
}

std::string describe(const std::vector<PageLink>& links) {
  std::vector<std::string> items;
  for (const auto& link : links)
    items.push_back("{'href': '" + link.href + "', 'text': '" + link.text + "', 'title': '" +
                    link.title + "'}");
  return "[" + join(items, ", ") + "]";
}

const char* refusal_reason(InternalLinkRefusal refusal) {
  switch (refusal) {
    case InternalLinkRefusal::Empty:
      return "empty";
    case InternalLinkRefusal::ConfluenceRule:
      return "Confluence rule";
    case InternalLinkRefusal::ExcludePattern:
      return "exclude pattern";
    case InternalLinkRefusal::OtherHost:
      return "other host of the same site";
    case InternalLinkRefusal::SiteRoot:
      return "site root without hash route";
    case InternalLinkRefusal::None:
      break;
  }
  return "";
}

bool listed(const std::vector<std::string>& list, const std::string& item) {
  for (const auto& entry : list)
    if (entry == item) return true;
  return false;
}

}  // namespace

// A page's kept links as they are found, the internal and the external ones apart.
struct SortedLinks {
  LinkMap internal;
  LinkMap external;
};

// What one page's anchors are judged against.
struct PageBearings {
  std::string base;  // relative links resolve against it
  // The crawled URL, normalised so that a typed host with capitals or a default port still
  // finds its own links; its host and base domain are the page's own.
  std::string page;
  std::string base_domain;
  // The address after redirects, normalised; empty when unknown. A redirect to another host of
  // the same site (site.example to www.site.example) makes that host the page's own too, since
  // its relative links now lead there.
  std::string landed;
};

namespace {

// A link to another base domain: dropped when it is social media or an excluded domain, kept
// as external otherwise (and followed only when cross-domain crawling is allowed).
void sort_external(const settings::CrawlConfig& rules, const std::string& base_domain,
                   PageLink link, AnchorVerdict& verdict, SortedLinks& sorted) {
  if (listed(SOCIAL_MEDIA_DOMAINS, base_domain)) {
    verdict.reason = "social media";
  } else if (rules.exclude_domains.count(base_domain)) {
    verdict.reason = "excluded domain";
  } else {
    verdict.kind = Kind::External;
    if (!rules.allow_cross_domain) verdict.reason = "cross-domain not allowed";
    sorted.external.store(std::move(link));
  }
}

void sort_internal(const settings::CrawlConfig& rules, const PageBearings& page, PageLink link,
                   AnchorVerdict& verdict, SortedLinks& sorted) {
  auto refusal = internal_link_refusal(link.href, page.page, rules.exclude_patterns);
  if (refusal == InternalLinkRefusal::OtherHost && !page.landed.empty())
    refusal = internal_link_refusal(link.href, page.landed, rules.exclude_patterns);
  if (refusal == InternalLinkRefusal::None) {
    verdict.kind = Kind::Internal;
    sorted.internal.store(std::move(link));
  } else {
    verdict.reason = refusal_reason(refusal);
  }
}

// The browser's base, unless it has no host (about:blank, a data: document): then the URL
// being crawled, as a crawl without the browser's view would take it.
std::string resolution_base(const std::string& url, const std::string& browser_base) {
  if (browser_base.empty()) return url;
  try {
    if (!url::split_url(browser_base).host.empty()) return browser_base;
  } catch (const std::exception&) {
    // Not a URL the links could be joined to.
  }
  return url;
}

}  // namespace

LinkExtractor::LinkExtractor(const settings::CrawlConfig& config,
                             const url::URLHandler& url_handler, UiLog ui_log)
    : config_(config), url_handler_(url_handler), ui_log_(std::move(ui_log)) {}

PageLinksAnalysis LinkExtractor::analyse(std::string_view html, const std::string& url,
                                         const DocumentBase& document_base,
                                         AnchorVerdicts verdicts) const {
  PageLinksAnalysis analysis;
  ContentAnchors content = content_anchors(html, config_.content_selectors);
  analysis.content_area_notes = std::move(content.content_area_notes);
  analysis.fallback_to_body = content.fallback_to_body;
  report_scope(url, analysis);
  if (content.body_missing) throw html::HtmlError("the page has no body element");

  PageBearings page = bearings(url, document_base);
  analysis.base_url = page.base;
  SortedLinks sorted;
  // Each anchor is let go once judged: a page of many links holds them once, as links.
  for (; !content.anchors.empty(); content.anchors.pop_front()) {
    AnchorVerdict verdict = judge_anchor(content.anchors.front(), page, sorted);
    if (verdicts == AnchorVerdicts::Keep) analysis.anchors.push_back(std::move(verdict));
  }
  analysis.links.internal = sorted.internal.take();
  analysis.links.external = sorted.external.take();
  if (log::scraper_log.debug_enabled()) {
    log::scraper_log.debug("Final links: {'internal': " + describe(analysis.links.internal) +
                           ", 'external': " + describe(analysis.links.external) + "}");
  }
  return analysis;
}

PageBearings LinkExtractor::bearings(const std::string& url,
                                     const DocumentBase& document_base) const {
  // The browser's base, not the queued URL: queued URLs have lost their trailing slash, so
  // "page" on a directory page would otherwise land one directory too high.
  PageBearings page;
  page.base = resolution_base(url, document_base.base_url);
  page.page = comparable_url(url);
  page.base_domain = get_base_domain(page.page);
  if (!document_base.address.empty()) page.landed = comparable_url(document_base.address);
  return page;
}

bool LinkExtractor::keeps_internal(const std::string& href, const std::string& url,
                                   const DocumentBase& document) const {
  SortedLinks sorted;
  AnchorFacts anchor;
  anchor.href = href;
  return judge_anchor(anchor, bearings(url, document), sorted).kind == Kind::Internal;
}

void LinkExtractor::report_scope(const std::string& url, const PageLinksAnalysis& analysis) const {
  if (analysis.fallback_to_body) {
    ui_log_("Warning: No configured content areas found for " + url + ", falling back to body",
            log::LineKind::Failure);
  } else if (log::scraper_log.debug_enabled()) {
    log::scraper_log.debug("Found content areas for " + url + ": " +
                           join(analysis.content_area_notes, ", "));
  }
}

std::string LinkExtractor::comparable_url(const std::string& url) const {
  try {
    return url_handler_.normalize_url(url);
  } catch (const std::exception&) {
    return url;  // the links will fail to normalise against it too
  }
}

AnchorVerdict LinkExtractor::judge_anchor(const AnchorFacts& anchor, const PageBearings& page,
                                          SortedLinks& sorted) const {
  AnchorVerdict verdict;
  verdict.href = text::trim(anchor.href);
  const std::string& href = verdict.href;
  if (href.empty()) {
    verdict.reason = "empty";
    return verdict;
  }
  if (href.front() == '#' && href.rfind("#/", 0) != 0) {
    verdict.reason = "in-page anchor";
    return verdict;
  }
  if (config_.respect_robots && anchor.nofollow) {
    verdict.reason = "rel=nofollow";
    return verdict;
  }
  try {
    // A scheme-relative link is fetched with the base's scheme, as the browser would; without
    // one it could never be loaded.
    std::string scheme = url::split_url(page.base).scheme;
    std::string target = href.rfind("//", 0) == 0 && !scheme.empty() ? scheme + ":" + href : href;
    std::string normalized = url_handler_.normalize_url(target, page.base);
    verdict.normalized = normalized;
    if (url::split_url(normalized).host.empty()) {
      verdict.reason = "no host";
      return verdict;
    }
    PageLink link{normalized, anchor.text, anchor.title.value_or("")};
    std::string base_domain = get_base_domain(normalized);
    if (base_domain != page.base_domain) {
      sort_external(config_, base_domain, std::move(link), verdict, sorted);
    } else {
      sort_internal(config_, page, std::move(link), verdict, sorted);
    }
  } catch (const std::exception& e) {
    // A link that cannot be processed is dropped; the page goes on.
    if (log::scraper_log.debug_enabled())
      log::scraper_log.debug("Error processing link " + href + ": " + e.what());
    verdict.reason = "not normalisable";
  }
  return verdict;
}

std::vector<std::string_view> LinkExtractor::found_links(const PageLinks& links) const {
  std::vector<std::string_view> urls;
  for (const auto& link : links.internal) urls.push_back(link.href);
  if (config_.allow_cross_domain) {
    for (const auto& link : links.external) urls.push_back(link.href);
  }
  return urls;
}

}  // namespace quarn::scraper
