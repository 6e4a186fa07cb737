#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarn::scraper {

// The fixed lists behind the link rules.
extern const std::vector<std::string> SOCIAL_MEDIA_DOMAINS;
extern const std::vector<std::string> confluence_indicators;
extern const std::vector<std::string> excluded_paths;
extern const std::vector<std::string> allowed_actions;

// The last two labels of the URL's host part, lower-cased (a port stays on the last label);
// a one-label host part is returned unchanged. Empty when the URL has no host part.
std::string get_base_domain(std::string_view url);

bool is_confluence_site(std::string_view url);
bool is_confluence_excluded_link(std::string_view link);

// Why is_valid_internal_link refused a link; None when it accepts it.
enum class InternalLinkRefusal { None, Empty, ConfluenceRule, ExcludePattern, OtherHost, SiteRoot };

InternalLinkRefusal internal_link_refusal(std::string_view link, std::string_view base_url,
                                          const std::vector<std::string>& exclude_patterns);

inline bool is_valid_internal_link(std::string_view link, std::string_view base_url,
                                   const std::vector<std::string>& exclude_patterns) {
  return internal_link_refusal(link, base_url, exclude_patterns) == InternalLinkRefusal::None;
}

}  // namespace quarn::scraper
