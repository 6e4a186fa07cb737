/*
 * Picks the Chromium binary for a launch by testing file names and execute permission; nothing is
 * run here. locate tries the given directory tree first and then PATH, and throws only when both
 * come up empty. Both searches go through the helpers above them, which report a missing folder or
 * a failed scan as nullopt, so the next place is still tried. No state is kept between calls.
 */
#include "browser/ChromiumLocator.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

#include "browser/BrowserError.h"

namespace quarn::browser {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFullNames[] = {"chrome", "chromium", "chromium-browser"};
constexpr const char* kHeadlessShellNames[] = {"headless_shell", "chrome-headless-shell",
                                               "chromium-headless-shell"};
// Directories at this depth are listed but not entered: with 4, dir/a/b/c/d/chrome is still found
// and anything one folder deeper is not.
constexpr int kSearchDepth = 4;

// The regular-file test is needed because access with X_OK also succeeds on a directory that may
// be searched. Errors count as "no".
bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A file that cannot be opened or is shorter than two bytes leaves gcount below 2 and so counts as
// no script.
bool is_shell_script(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  return in.gcount() == 2 && magic[0] == '#' && magic[1] == '!';
}

std::optional<fs::path> find_named_in_directory(const fs::path& dir,
                                                std::span<const char* const> names) {
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return std::nullopt;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return std::nullopt;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it.depth() >= kSearchDepth) it.disable_recursion_pending();
    const fs::path& path = it->path();
    for (const char* name : names) {
      // The first match in the iterator's order wins, and that order is unspecified; the order of
      // `names` gives no preference between different files.
      if (path.filename() == name && is_executable_file(path)) return path;
    }
  }
  return std::nullopt;
}

// `name` in the first folder of PATH that has it. Debian's launchers are shell scripts that add
// flags of their own (some of which turn background networking back on): the real binary beside
// them is started instead when there is one.
std::optional<fs::path> find_named_on_path(const std::string& name) {
  const char* path_env = std::getenv("PATH");
  std::string path_list = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // For "/a:/b" (size 5) start goes 0, 3, 6, and 6 ends the loop.
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    fs::path candidate = fs::path(path_list.substr(start, end - start)) / name;
    if (is_executable_file(candidate)) {
      fs::path real = fs::path("/usr/lib/chromium") / name;
      if (is_shell_script(candidate) && is_executable_file(real)) return real;
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> ChromiumLocator::find_in_directory(const fs::path& dir,
                                                           ChromiumBuild build) {
  if (build == ChromiumBuild::HeadlessShell) {
    if (auto shell = find_named_in_directory(dir, kHeadlessShellNames)) return shell;
  }
  return find_named_in_directory(dir, kFullNames);
}

std::optional<fs::path> ChromiumLocator::find_on_path(ChromiumBuild build) {
  if (build == ChromiumBuild::HeadlessShell) {
    if (auto shell = find_named_on_path("chromium-headless-shell")) return shell;
  }
  return find_named_on_path("chromium");
}

// The directory outranks the build: a full browser in browser_dir is returned for a HeadlessShell
// request even if PATH holds a shell.
fs::path ChromiumLocator::locate(const fs::path& browser_dir, ChromiumBuild build) {
  if (auto found = find_in_directory(browser_dir, build)) return *found;
  if (auto found = find_on_path(build)) return *found;
  throw BrowserError(
      BrowserError::Kind::Launch,
      "No Chromium executable found in " + browser_dir.string() + " and no 'chromium' on PATH");
}

}  // namespace quarn::browser
