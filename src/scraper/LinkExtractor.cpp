#include "scraper/LinkExtractor.h"

#include <unordered_map>

#include "html/Document.h"
#include "html/Errors.h"
#include "html/Selector.h"
#include "log/ConsoleLog.h"
#include "scraper/LinkRules.h"
#include "text/Trim.h"
#include "url/URLHandler.h"
#include "url/UrlParts.h"

namespace quarn::scraper {

namespace {

using Kind = AnchorVerdict::Kind;

// Links keyed by normalised URL: a repeated URL keeps its first position and takes the
// latest anchor's text and title.
class LinkMap {
 public:
  void store(PageLink link) {
    auto [it, inserted] = index_.try_emplace(link.href, links_.size());
    if (inserted) {
      links_.push_back(std::move(link));
    } else {
      links_[it->second] = std::move(link);
    }
  }
  std::vector<PageLink> take() { return std::move(links_); }

 private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<PageLink> links_;
};

std::string anchor_text(const html::Element& anchor) {
  std::string text;
  for (const auto& piece : anchor.text_pieces()) text += text::trim(piece);
  return text;
}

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

LinkExtractor::LinkExtractor(const CrawlRules& rules, const url::URLHandler& url_handler,
                             UiLog ui_log)
    : rules_(rules), url_handler_(url_handler), ui_log_(std::move(ui_log)) {}

PageLinksAnalysis LinkExtractor::analyse(const std::string& html, const std::string& url) const {
  PageLinksAnalysis analysis;
  html::Document document(html);

  // Content areas are moved, not copied: a later selector sees only what is left.
  html::Element container = document.create_element("div");
  for (const auto& [area, selectors] : rules_.content_selectors) {
    for (const auto& selector_text : selectors) {
      auto selector = html::Selector::parse(selector_text);
      auto matches = html::select_all(document, selector);
      if (matches.empty()) continue;
      for (auto& element : matches) container.append_child(element);
      analysis.content_area_notes.push_back(area + ": " + selector_text);
    }
  }

  html::Element scope = container;
  if (container.children().empty()) {
    analysis.fallback_to_body = true;
    ui_log_("Warning: No configured content areas found for " + url + ", falling back to body");
    auto body = document.body();
    if (!body) throw html::HtmlError("the page has no body element");
    scope = *body;
  } else {
    log::scraper_log.debug("Found content areas for " + url + ": " +
                           join(analysis.content_area_notes, ", "));
  }

  const std::string page_base_domain = get_base_domain(url);
  LinkMap internal;
  LinkMap external;
  for (const auto& anchor : scope.anchors_with_href()) {
    AnchorVerdict verdict;
    verdict.href = text::trim(anchor.attribute("href").value_or(""));
    const std::string& href = verdict.href;
    if (href.empty()) {
      verdict.reason = "empty";
    } else if (href.front() == '#' && href.rfind("#/", 0) != 0) {
      verdict.reason = "in-page anchor";
    } else {
      try {
        std::string normalized = url_handler_.normalize_url(href, url);
        verdict.normalized = normalized;
        if (url::split_url(normalized).host.empty()) {
          verdict.reason = "no host";
        } else {
          PageLink link{normalized, anchor_text(anchor), anchor.attribute("title").value_or("")};
          std::string base_domain = get_base_domain(normalized);
          if (base_domain != page_base_domain) {
            if (listed(SOCIAL_MEDIA_DOMAINS, base_domain)) {
              verdict.reason = "social media";
            } else if (rules_.exclude_domains.count(base_domain)) {
              verdict.reason = "excluded domain";
            } else {
              verdict.kind = Kind::External;
              if (!rules_.allow_cross_domain) verdict.reason = "cross-domain not allowed";
              external.store(std::move(link));
            }
          } else {
            auto refusal = internal_link_refusal(normalized, url, rules_.exclude_patterns);
            if (refusal == InternalLinkRefusal::None) {
              verdict.kind = Kind::Internal;
              internal.store(std::move(link));
            } else {
              verdict.reason = refusal_reason(refusal);
            }
          }
        }
      } catch (const std::exception& e) {
        log::scraper_log.debug("Error processing link " + href + ": " + e.what());
        verdict.reason = "not normalisable";
      }
    }
    analysis.anchors.push_back(std::move(verdict));
  }
  analysis.links.internal = internal.take();
  analysis.links.external = external.take();
  if (log::scraper_log.debug_enabled()) {
    log::scraper_log.debug("Final links: {'internal': " + describe(analysis.links.internal) +
                           ", 'external': " + describe(analysis.links.external) + "}");
  }
  return analysis;
}

std::vector<std::string> LinkExtractor::found_links(const PageLinks& links) const {
  std::vector<std::string> urls;
  for (const auto& link : links.internal) urls.push_back(link.href);
  if (rules_.allow_cross_domain) {
    for (const auto& link : links.external) urls.push_back(link.href);
  }
  return urls;
}

}  // namespace quarn::scraper
