/*
 * Copies the configured areas in their given order into a new list, stopping with an error at the
 * first area that fails.
 */
#include "scraper/ContentAreas.h"

#include "html/Errors.h"
#include "html/Selector.h"
#include "text/Trim.h"

namespace quarn::scraper {

settings::ContentSelectors checked_content_areas(const settings::ContentSelectors& areas) {
  settings::ContentSelectors checked;
  for (const auto& [area, selectors] : areas) {
    std::vector<std::string> kept;
    for (const auto& selector : selectors) {
      // Trimming serves this test alone: a kept selector retains its surrounding spaces.
      if (text::trim(selector).empty()) continue;
      try {
        // The parsed result is discarded; only the exception matters here.
        html::Selector::parse(selector);
      } catch (const html::SelectorError& e) {
        throw settings::ConfigError("Content area '" + area + "': " + e.what());
      }
      kept.push_back(selector);
    }
    if (kept.empty()) throw settings::ConfigError("Content area '" + area + "' has no selector");
    checked.emplace_back(area, std::move(kept));
  }
  return checked;
}

}  // namespace quarn::scraper
