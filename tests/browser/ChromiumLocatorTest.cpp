/*
 * Fills throwaway folders with fake browsers and checks which one the locator picks for a headless
 * or a full build. Each table row lays files in a browser directory and in a second folder put on
 * PATH, asks for one build, and compares the file name that comes back. A search that throws
 * counts the same as one that finds nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "browser/ChromiumLocator.h"
#include "support/TempFolder.h"

using quarn::browser::ChromiumBuild;
using quarn::browser::ChromiumLocator;
using quarn::test_support::TempFolder;
namespace fs = std::filesystem;

namespace {

// An executable that is no shell script, so that it is taken as it is.
void put_executable(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // The literal is split because a hex escape takes in all the hex digits that follow: joined up,
  // the E would become part of \x7f. The stream closes at the end of this statement, before the
  // permissions are set.
  std::ofstream(path) << "\x7f"
                         "ELF";
  fs::permissions(path, fs::perms::owner_all);
}

// PATH set to `value` while it lives.
class PathSetting {
 public:
  explicit PathSetting(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathSetting() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

std::optional<std::string> name_of(const std::optional<fs::path>& found) {
  if (!found) return std::nullopt;
  return found->filename().string();
}

}  // namespace

TEST(ChromiumLocator, a_headless_launch_takes_the_shell_first_at_each_place_and_a_visible_never) {
  struct Case {
    const char* what;
    std::vector<std::string> in_directory, on_path;
    ChromiumBuild build;
    // Empty when nothing may be found, as when a full build is wanted and only headless_shell is
    // there.
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {"both in the directory",
       {"linux/chrome", "shell/headless_shell"},
       {},
       ChromiumBuild::HeadlessShell,
       "headless_shell"},
      {"a visible launch",
       {"linux/chrome", "shell/headless_shell"},
       {},
       ChromiumBuild::Full,
       "chrome"},
      {"only the full browser", {"chrome"}, {}, ChromiumBuild::HeadlessShell, "chrome"},
      {"a shell alone opens no window", {"headless_shell"}, {}, ChromiumBuild::Full, std::nullopt},
      {"the directory's browser before the system's shell",
       {"chrome"},
       {"chromium-headless-shell", "chromium"},
       ChromiumBuild::HeadlessShell,
       "chrome"},
      {"the system's shell",
       {},
       {"chromium-headless-shell", "chromium"},
       ChromiumBuild::HeadlessShell,
       "chromium-headless-shell"},
      {"the system's browser for a window",
       {},
       {"chromium-headless-shell", "chromium"},
       ChromiumBuild::Full,
       "chromium"},
      {"no shell on the system", {}, {"chromium"}, ChromiumBuild::HeadlessShell, "chromium"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder directory, bin;
    for (const auto& file : c.in_directory) put_executable(directory.path() / file);
    for (const auto& file : c.on_path) put_executable(bin.path() / file);
    // bin is the only entry, so a browser on the machine's own PATH cannot answer for the case.
    // Declared after the folders, this puts PATH back before they are destroyed.
    PathSetting path(bin.path().string());
    std::optional<fs::path> found;
    try {
      found = ChromiumLocator::locate(directory.path(), c.build);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(name_of(found), c.found);
  }
}
