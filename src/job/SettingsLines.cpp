/*
 * Writes a job's settings to the log through a callback, in a fixed order, with the shown
 * overloads turning flags and optional values into text.
 */
#include "job/SettingsLines.h"

#include <optional>

namespace quarn::job {

namespace {

// Values as the log shows them: booleans as True and False, an absent value as None.
std::string shown(bool value) {
  return value ? "True" : "False";
}

std::string shown(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "None";
}

std::string shown(const std::optional<std::string>& value) {
  return value.value_or("None");
}

}  // namespace

void write_settings_lines(const settings::JobSettings& settings,
                          const std::function<void(const std::string&)>& log) {
  log("Starting scraper with the following settings:");
  log("URLs:");
  // The URLs are joined into one message, with a line break before each but the first. Without
  // URLs, that message is empty.
  std::string urls;
  for (const auto& url : settings.urls.value_or(std::vector<std::string>{})) {
    if (!urls.empty()) urls += "\n";
    urls += "  - " + url;
  }
  log(urls);
  log("Depth: " + shown(settings.depth) + ", Page Limit: " + shown(settings.page_limit));
  log("Auth URL: " + shown(settings.auth_url));
  log("Custom Login Flow: " + shown(settings.custom_login));
  log("Discovery Mode: " + shown(settings.discovery_mode));
  log("Allow Cross-Domain Crawling: " + shown(settings.allow_cross_domain));
  // Without patterns the heading is left out too. Unlike the URLs, each pattern is a message of
  // its own.
  if (!settings.exclude_patterns.empty()) {
    log("Exclude Patterns:");
    for (const auto& pattern : settings.exclude_patterns) log("  - " + pattern);
  }
}

}  // namespace quarn::job
