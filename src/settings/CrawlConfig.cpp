/*
 * Turns merged job settings into the values a crawl runs with: resolved starts from the struct's
 * defaults and overwrites what the settings carry, while missing_required tells which required key
 * was absent, which the resolved values no longer show.
 */
#include "settings/CrawlConfig.h"

#include "settings/OptionTable.h"
#include "url/HostCase.h"

namespace quarn::settings {

CrawlConfig CrawlConfig::resolved(const JobSettings& merged) {
  CrawlConfig config;
  if (merged.urls) config.urls = *merged.urls;
  if (merged.depth) config.depth = *merged.depth;
  if (merged.page_limit) config.page_limit = *merged.page_limit;
  if (merged.workers) config.workers = *merged.workers;
  config.auth_url = merged.auth_url.value_or("");
  config.custom_login = merged.custom_login;
  config.exclude_patterns = merged.exclude_patterns;
  for (const auto& domain : merged.exclude_domains.value_or(std::vector<std::string>{}))
    config.exclude_domains.insert(url::lower_host(domain));
  config.allow_cross_domain = merged.allow_cross_domain;
  // An empty list counts as absent, so the default areas stay and the field is never empty.
  if (merged.content_selectors && !merged.content_selectors->empty())
    config.content_selectors = *merged.content_selectors;
  // Options are resolved row by row, so a new row in the table needs no line here.
  for (const OptionRow& row : option_table()) resolve_option(row, merged.options, config);
  return config;
}

const char* CrawlConfig::missing_required(const JobSettings& merged) {
  if (!merged.urls) return key::urls;
  if (!merged.workers) return key::workers;
  if (!merged.page_limit) return key::page_limit;
  if (!merged.depth) return key::depth;
  return nullptr;
}

}  // namespace quarn::settings
