/*
 * Turns the window's form into the settings of one crawl, or into nothing when no start URL passes
 * screening. assemble() splits the URL and exclude fields into lines and parses the selectors,
 * then screens the URLs one by one with the network and address policy given at construction.
 * Those that pass are gathered with the other form values, and the finished settings are logged
 * last.
 */
#include "gui/JobAssembly.h"

#include <algorithm>

#include "app/ContentSelectorLines.h"
#include "app/JobLines.h"
#include "text/Trim.h"

namespace quarn::gui {

namespace {

// An absent text becomes a null value, which keeps the key present and distinct from an empty
// string.
scraper::JobSettings text_or_empty(const std::optional<std::string>& text) {
  return text ? scraper::JobSettings(*text) : scraper::JobSettings(nullptr);
}

}  // namespace

JobAssembly::JobAssembly(app::HostNetwork network, app::AddressPolicy policy)
    : network_(std::move(network)), policy_(policy) {}

std::vector<std::string> JobAssembly::field_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string field = text::trim(text);
  size_t start = 0;
  // For "a\n\n b" the passes start at 0, 2 and 3 and yield "a", a blank that is dropped, and "b";
  // start then becomes 6, past the size of 5, and the loop ends. An empty field makes one pass and
  // adds nothing.
  while (start <= field.size()) {
    size_t end = field.find('\n', start);
    if (end == std::string::npos) end = field.size();
    std::string line = text::trim(std::string_view(field).substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::optional<scraper::JobSettings> JobAssembly::assemble(const JobForm& form,
                                                          const LineLog& log) const {
  std::vector<std::string> url_lines = field_lines(form.url_text);
  std::vector<std::string> exclude_patterns = field_lines(form.exclude_text);
  app::ContentSelectorLines selectors = app::parse_content_selectors(form.content_selector_text);
  for (const auto& warning : selectors.warnings) log(warning);

  app::TargetScreening screening(log, network_, policy_);
  std::vector<std::string> urls;
  for (const auto& line : url_lines) {
    auto [passes, url] = screening.is_valid_url(line);
    // Duplicates are compared by the URL that screening returns, not by the typed line. The first
    // occurrence keeps its place, which matters because the front URL becomes the authentication
    // URL.
    if (passes && std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
  }
  if (urls.empty()) return std::nullopt;

  const std::string& auth_url = urls.front();
  log("Using first URL as authentication URL: " + auth_url);

  // Stays null when no area was given, rather than becoming an empty object.
  scraper::JobSettings content_selectors = nullptr;
  if (!selectors.areas.empty()) {
    content_selectors = scraper::JobSettings::object();
    for (const auto& [area, list] : selectors.areas) content_selectors[area] = list;
  }
  scraper::JobSettings settings = scraper::JobSettings::object();
  // Copied, not moved: auth_url refers to the first element and is still read below.
  settings["urls"] = urls;
  settings["depth"] = form.depth;
  settings["page_limit"] = form.page_limit;
  settings["workers"] = kPageWorkers;
  settings["auth_url"] = auth_url;
  settings["custom_login"] = form.custom_login;
  settings["discovery_mode"] = form.discovery_mode;
  settings["token"] = text_or_empty(form.token);
  settings["collection_name"] =
      text_or_empty(form.collection ? std::optional(form.collection->namespace_id) : std::nullopt);
  settings["collection_display_name"] =
      text_or_empty(form.collection ? std::optional(form.collection->name) : std::nullopt);
  settings["exclude_patterns"] = exclude_patterns;
  settings["allow_cross_domain"] = form.allow_cross_domain;
  settings["content_selectors"] = std::move(content_selectors);

  for (const auto& line : settings_lines(settings)) log(line);
  return settings;
}

std::vector<std::string> JobAssembly::settings_lines(const scraper::JobSettings& settings) {
  std::vector<std::string> lines;
  app::write_settings_lines(settings, [&lines](const std::string& line) { lines.push_back(line); });
  return lines;
}

}  // namespace quarn::gui
