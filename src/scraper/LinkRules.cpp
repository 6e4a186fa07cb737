/*
 * Judges links by substring and host tests to decide whether they count as internal to a page.
 * internal_link_refusal runs its checks in a fixed order and returns the first that fails, so a
 * link breaking several rules is reported under the earliest. The Confluence lists and exclude
 * patterns match case-sensitively, anywhere in the URL text.
 */
#include "scraper/LinkRules.h"

#include <algorithm>

#include "log/ConsoleLog.h"
#include "text/Trim.h"
#include "url/HostCase.h"
#include "url/UrlParts.h"

namespace quarn::scraper {

const std::vector<std::string> SOCIAL_MEDIA_DOMAINS = {
    "reddit.com",   "tiktok.com",   "twitter.com",   "youtube.com",
    "facebook.com", "linkedin.com", "instagram.com", "pinterest.com"};

const std::vector<std::string> confluence_indicators = {"confluence", "wiki", ".atlassian.net",
                                                        ".atlassian.net/wiki"};

const std::vector<std::string> excluded_paths = {"/plugins/",  "/calendars",  "/spacedirectory",
                                                 "/display/~", "/questions/", "/mailto:"};

const std::vector<std::string> allowed_actions = {
    "/pages/viewpage.action", "/pages/viewrecentblogposts.action", "/pages/viewspace.action"};

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, const std::vector<std::string>& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const std::string& part) { return contains(text, part); });
}

}  // namespace

std::string get_base_domain(std::string_view url) {
  url::UrlParts parts = url::split_url(url);
  if (parts.host.empty()) return "";
  std::string host = url::lower_host(parts.host);
  size_t last_dot = host.rfind('.');
  if (last_dot == std::string::npos) return parts.host;  // one label: unchanged
  size_t before_last = last_dot == 0 ? std::string::npos : host.rfind('.', last_dot - 1);
  return before_last == std::string::npos ? host : host.substr(before_last + 1);
}

bool is_confluence_site(std::string_view url) {
  return contains_any(url, confluence_indicators);
}

bool is_confluence_excluded_link(std::string_view link) {
  if (contains_any(link, excluded_paths)) return true;
  // Excluded paths win over allowed actions. Of the remaining .action links just the listed ones
  // pass, so /pages/editpage.action is refused.
  if (contains(link, ".action")) return !contains_any(link, allowed_actions);
  return false;
}

InternalLinkRefusal internal_link_refusal(std::string_view link, std::string_view base_url,
                                          const std::vector<std::string>& exclude_patterns) {
  if (link.empty() || link.front() == '#') return InternalLinkRefusal::Empty;
  if (is_confluence_site(base_url) && is_confluence_excluded_link(link)) {
    log::scraper_log.debug_with([&] { return "excluding link: " + std::string(link); });
    return InternalLinkRefusal::ConfluenceRule;
  }
  if (contains_any(link, exclude_patterns)) return InternalLinkRefusal::ExcludePattern;
  url::UrlParts base = url::split_url(base_url);
  url::UrlParts target = url::split_url(link);
  if (base.host != target.host) return InternalLinkRefusal::OtherHost;
  if (target.path.empty() || target.path == "/") {
    std::string_view fragment = target.fragment;
    // Without a '?' the whole fragment is kept. On a root path, #/guide?tab=2 gives the route
    // /guide and passes, while #/ and #top are refused as the site root.
    fragment = fragment.substr(0, fragment.find('?'));
    std::string route = text::trim(fragment);
    bool hash_route = !route.empty() && route.front() == '/' && route != "/";
    return hash_route ? InternalLinkRefusal::None : InternalLinkRefusal::SiteRoot;
  }
  return InternalLinkRefusal::None;
}

}  // namespace quarn::scraper
