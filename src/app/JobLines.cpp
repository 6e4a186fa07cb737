/*
 * Writes a job's settings to a log callback, a fixed sequence of lines in which every value passes
 * through shown(). Settings are looked up by key, and a missing one is still reported, except
 * exclude patterns, whose heading appears only when there are some.
 */
#include "app/JobLines.h"

namespace quarn::app {

namespace {

// Values as the log shows them: booleans as True and False, an absent value as None.
std::string shown(const scraper::JobSettings& value) {
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_null()) return "None";
  // Returned as it is, since dump() would put quotes round it.
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string shown(const scraper::JobSettings& settings, const char* key) {
  // A missing key reads the same as a stored null.
  return settings.contains(key) ? shown(settings[key]) : "None";
}

}  // namespace

void write_settings_lines(const scraper::JobSettings& settings,
                          const std::function<void(const std::string&)>& log) {
  log("Starting scraper with the following settings:");
  log("URLs:");
  std::string urls;
  for (const auto& url : settings.value("urls", scraper::JobSettings::array())) {
    if (!urls.empty()) urls += "\n";
    urls += "  - " + shown(url);
  }
  // All URLs go out in one call, joined by line breaks; with none, the call passes an empty
  // string.
  log(urls);
  log("Depth: " + shown(settings, "depth") + ", Page Limit: " + shown(settings, "page_limit"));
  log("Auth URL: " + shown(settings, "auth_url"));
  log("Custom Login Flow: " + shown(settings, "custom_login"));
  log("Discovery Mode: " + shown(settings, "discovery_mode"));
  log("Allow Cross-Domain Crawling: " + shown(settings, "allow_cross_domain"));
  auto patterns = settings.value("exclude_patterns", scraper::JobSettings::array());
  if (!patterns.empty()) {
    log("Exclude Patterns:");
    for (const auto& pattern : patterns) log("  - " + shown(pattern));
  }
}

}  // namespace quarn::app
