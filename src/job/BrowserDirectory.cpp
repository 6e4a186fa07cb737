#include "job/BrowserDirectory.h"

#include <cstdlib>

namespace quarn::job {

std::filesystem::path browser_directory() {
  if (const char* configured = std::getenv("CRAWLER_BROWSERS")) return configured;
  return "../../myenv/browser/";
}

}  // namespace quarn::job
