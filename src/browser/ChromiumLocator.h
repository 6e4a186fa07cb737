#pragma once

#include <filesystem>
#include <optional>

namespace quarn::browser {

// Finds the Chromium executable to launch: one inside the browser directory if it holds one,
// else the system's `chromium` on PATH.
class ChromiumLocator {
 public:
  static std::optional<std::filesystem::path> find_in_directory(const std::filesystem::path& dir);
  static std::optional<std::filesystem::path> find_on_path();
  // Raises BrowserError (Launch) when neither has one.
  static std::filesystem::path locate(const std::filesystem::path& browser_dir);
};

}  // namespace quarn::browser
