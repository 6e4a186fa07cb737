#pragma once

#include <filesystem>
#include <string>

#include "settings/ProgramDirectory.h"

namespace quarn::job {

// The directory from which Chromium is launched. Nothing checks that it exists; the browser
// layer falls back to the system's Chromium when it holds none. The first call of an installed
// program writes one console INFO line that says which of the two its launches will use.
std::filesystem::path browser_directory();

// An installed program's own browsers/ folder; else `configured` ($CRAWLER_BROWSERS) when set,
// else ../../myenv/browser/ relative to the working directory.
std::filesystem::path browser_directory(const settings::ProgramDirectory& program,
                                        const char* configured);

// The console line that names the browser directory and whether its Chromium or the system's is
// launched.
std::string browser_directory_line(const std::filesystem::path& directory, bool holds_chromium);

}  // namespace quarn::job
