#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/JobSettings.h"

namespace quarn::job {

// The content areas typed as lines of "area: selector, selector", and the warnings for the
// lines that could not be read.
struct ContentSelectorLines {
  settings::ContentSelectors areas;   // empty when no line named an area
  std::vector<std::string> warnings;  // one per line without ':', in line order
};

// Reads the content-selector field. A line is split at its first ':' (so a selector may hold
// more), the selectors at every ',' outside parentheses, brackets and quotes, with empty items
// kept; an area named again takes the new
// list but keeps its first position.
ContentSelectorLines parse_content_selectors(std::string_view text);

// The field's text for `areas`, one "area: selector, selector" line each, which reads back as
// the same areas.
std::string content_selector_text(const settings::ContentSelectors& areas);

}  // namespace quarn::job
