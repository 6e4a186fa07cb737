#pragma once

#include <functional>
#include <string>

#include "scraper/CrawlSession.h"

namespace quarn::app {

// Writes the settings of a job the way the log shows them before it starts: start URLs,
// limits, sign-in, modes and exclude patterns. Never the token or the content selectors.
void write_settings_lines(const scraper::JobSettings& settings,
                          const std::function<void(const std::string&)>& log);

}  // namespace quarn::app
