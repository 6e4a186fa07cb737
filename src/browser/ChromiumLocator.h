#pragma once

#include <filesystem>
#include <optional>

namespace quarn::browser {

// Which Chromium executables a launch may start.
enum class ChromiumBuild {
  Full,           // the whole browser, which has a window when asked for one
  HeadlessShell,  // the headless shell if there is one (same engine, no window layer), else Full
};

// Finds the Chromium executable to launch: one inside the browser directory if it holds one,
// else the system's on PATH. Where a headless shell is allowed it comes first at each place,
// being far cheaper to start and to run pages in.
class ChromiumLocator {
 public:
  static std::optional<std::filesystem::path> find_in_directory(
      const std::filesystem::path& dir, ChromiumBuild build = ChromiumBuild::Full);
  static std::optional<std::filesystem::path> find_on_path(
      ChromiumBuild build = ChromiumBuild::Full);
  // Raises BrowserError (Launch) when neither has one.
  static std::filesystem::path locate(const std::filesystem::path& browser_dir,
                                      ChromiumBuild build = ChromiumBuild::Full);
};

}  // namespace quarn::browser
