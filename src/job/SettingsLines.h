#pragma once

#include <functional>
#include <string>

#include "settings/JobSettings.h"

namespace quarn::job {

// Writes the settings of a job the way the log shows them before it starts: start URLs,
// limits, sign-in, modes and exclude patterns. Never the token or the content selectors.
void write_settings_lines(const settings::JobSettings& settings,
                          const std::function<void(const std::string&)>& log);

}  // namespace quarn::job
