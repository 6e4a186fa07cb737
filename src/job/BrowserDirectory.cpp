#include "job/BrowserDirectory.h"

#include <cstdlib>
#include <mutex>

#include "browser/ChromiumLocator.h"
#include "log/ConsoleLog.h"

namespace quarn::job {

std::filesystem::path browser_directory() {
  auto program = settings::ProgramDirectory::current();
  auto directory = browser_directory(program, std::getenv("CRAWLER_BROWSERS"));
  // An installed program usually carries no Chromium of its own: a person reading the console
  // should not have to guess which one runs.
  static std::once_flag told;
  if (program.packaged()) {
    std::call_once(told, [&] {
      // Either build counts: a headless shell alone still runs every crawl.
      bool holds = browser::ChromiumLocator::find_in_directory(
                       directory, browser::ChromiumBuild::HeadlessShell)
                       .has_value();
      log::startup_log.info(browser_directory_line(directory, holds));
    });
  }
  return directory;
}

std::filesystem::path browser_directory(const settings::ProgramDirectory& program,
                                        const char* configured) {
  if (program.packaged()) return program.browsers();
  if (configured) return configured;
  return "../../myenv/browser/";
}

std::string browser_directory_line(const std::filesystem::path& directory, bool holds_chromium) {
  if (holds_chromium) return "Browser directory: " + directory.string() + " (its Chromium is used)";
  return "Browser directory: " + directory.string() +
         " holds no Chromium; the system's chromium is used";
}

}  // namespace quarn::job
