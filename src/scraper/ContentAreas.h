#pragma once

#include "settings/JobSettings.h"

namespace quarn::scraper {

// The content areas a crawl will use, checked before any page is loaded: empty selector items
// (a trailing comma, an area typed as "name:") are dropped, and every selector left must
// compile. Raises settings::ConfigError naming the area and the selector: an area with no
// selector left, or a selector that is not valid CSS.
settings::ContentSelectors checked_content_areas(const settings::ContentSelectors& areas);

}  // namespace quarn::scraper
