/*
 * Gives the path in CRAWLER_BROWSERS, or one relative to the working directory.
 */
#include "app/BrowserDirectory.h"

#include <cstdlib>

namespace quarn::app {

std::filesystem::path browser_directory() {
  if (const char* configured = std::getenv("CRAWLER_BROWSERS")) return configured;
  return "../../myenv/browser/";
}

}  // namespace quarn::app
