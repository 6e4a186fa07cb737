#pragma once

#include <filesystem>

namespace quarn::job {

// The directory from which Chromium is launched: $CRAWLER_BROWSERS, else ../../myenv/browser/
// relative to the working directory. Nothing checks that it exists; the browser layer falls
// back to the system's Chromium when it holds none.
std::filesystem::path browser_directory();

}  // namespace quarn::job
