#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/CrawlCommand.h"
#include "app/InspectCommand.h"
#include "app/JobsCommand.h"
#include "browser/ProfileRegistry.h"
#include "gui/WindowMain.h"
#include "log/ConsoleLog.h"
#include "settings/UserDirectory.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: quarn-indexer                          (opens the window)\n"
    "       quarn-indexer --version | --help\n"
    "       quarn-indexer inspect [options] URL   (see 'quarn-indexer inspect --help')\n"
    "       quarn-indexer crawl [options] URL...  (see 'quarn-indexer crawl --help')\n"
    "       quarn-indexer crawl --job NAME|FILE   (a saved job)\n"
    "       quarn-indexer jobs [show NAME]        (the saved jobs)\n";

// Qt aborts when it finds no display to show the window on; a person should rather be told
// what to do. A platform named in QT_QPA_PLATFORM (offscreen, for one) needs no display.
bool can_show_a_window() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int dispatch(int argc, char** argv) {
  if (argc > 1) {
    std::string_view arg = argv[1];
    if (arg == "--version") {
      std::cout << "quarn-indexer " << QUARN_VERSION << "\n";
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "inspect") {
      std::vector<std::string> args(argv + 2, argv + argc);
      return quarn::app::InspectCommand(std::cout, std::cerr).run(args);
    }
    if (arg == "crawl") {
      std::vector<std::string> args(argv + 2, argv + argc);
      return quarn::app::CrawlCommand(std::cout, std::cerr).run(args);
    }
    if (arg == "jobs") {
      std::vector<std::string> args(argv + 2, argv + argc);
      try {
        return quarn::app::JobsCommand(std::cout, std::cerr,
                                       quarn::settings::UserDirectory::current().jobs())
            .run(args);
      } catch (const quarn::settings::ConfigError& e) {
        std::cerr << "quarn-indexer jobs: " << e.what() << "\n";
        return 1;
      }
    }
    std::cerr << "quarn-indexer: unknown command '" << arg << "'\n" << kUsage;
    return 2;
  }
  if (!can_show_a_window()) {
    std::cerr << "quarn-indexer: no display was found to open the window on; 'quarn-indexer "
                 "crawl' runs a job without one\n";
    return 1;
  }
  return quarn::gui::run_window(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  quarn::log::ConsoleLog::configure();
  auto& profiles = quarn::browser::ProfileRegistry::instance();
  // Browser profiles hold a person's cookies and logins: those of earlier runs that were
  // killed before they could remove theirs go now, and this run's go on every way out,
  // including a window closed while a sign-in or a job still had its browser open.
  if (int removed = profiles.remove_abandoned(); removed > 0) {
    quarn::log::startup_log.debug("Removed " + std::to_string(removed) +
                                  " browser profiles left by earlier runs");
  }
  int code = dispatch(argc, argv);
  profiles.end_all();
  return code;
}
