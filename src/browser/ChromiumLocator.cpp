#include "browser/ChromiumLocator.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "browser/BrowserError.h"

namespace quarn::browser {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExecutableNames[] = {"chrome", "chromium", "chromium-browser",
                                            "headless_shell", "chrome-headless-shell"};
constexpr int kSearchDepth = 4;

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool is_shell_script(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  return in.gcount() == 2 && magic[0] == '#' && magic[1] == '!';
}

}  // namespace

std::optional<fs::path> ChromiumLocator::find_in_directory(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return std::nullopt;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return std::nullopt;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it.depth() >= kSearchDepth) it.disable_recursion_pending();
    const fs::path& path = it->path();
    for (const char* name : kExecutableNames) {
      if (path.filename() == name && is_executable_file(path)) return path;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> ChromiumLocator::find_on_path() {
  const char* path_env = std::getenv("PATH");
  std::string path_list = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    fs::path candidate = fs::path(path_list.substr(start, end - start)) / "chromium";
    if (is_executable_file(candidate)) {
      // Debian's launcher is a shell script that adds flags of its own (some of which turn
      // background networking back on); start the real binary beside it when there is one.
      fs::path real = "/usr/lib/chromium/chromium";
      if (is_shell_script(candidate) && is_executable_file(real)) return real;
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

fs::path ChromiumLocator::locate(const fs::path& browser_dir) {
  if (auto found = find_in_directory(browser_dir)) return *found;
  if (auto found = find_on_path()) return *found;
  throw BrowserError(
      BrowserError::Kind::Launch,
      "No Chromium executable found in " + browser_dir.string() + " and no 'chromium' on PATH");
}

}  // namespace quarn::browser
