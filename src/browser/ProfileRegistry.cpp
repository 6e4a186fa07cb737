/*
 * Creates private browser profile directories under one root and removes them singly, all together
 * at the end of the program, or in a later run once their creator has died. Each directory name
 * carries the pid of the process that made it, which is how remove_abandoned recognises leftovers.
 * A map guarded by mutex_ pairs every registered profile with its browser's process group, 0 while
 * there is none. After end_all, create throws.
 */
#include "browser/ProfileRegistry.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "browser/BrowserError.h"

namespace quarn::browser {

namespace {

constexpr std::size_t kRandomPart = 6;  // mkdtemp's XXXXXX

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The pid in a name of ours, `{prefix}{pid}-XXXXXX`; absent for any other name.
std::optional<pid_t> owner_of(std::string_view name) {
  std::string_view prefix = ProfileRegistry::prefix;
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  // The pid ends at the first dash: after the prefix, "412-aB3xY9" gives 412, while "412-aB3" is
  // refused for its short random part.
  auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  std::string_view digits = name.substr(0, dash);
  std::string_view random = name.substr(dash + 1);
  if (random.size() != kRandomPart) return std::nullopt;
  for (char c : random)
    if (!is_alnum(c)) return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The number must use up all the digits, so "41x" fails, as does a value too large for pid_t.
  // Zero is refused because kill would take it as the caller's own process group.
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Only a process that certainly no longer exists gives up its profiles; one we may not signal
// still exists.
bool process_gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool own_directory(const std::filesystem::path& path) {
  struct stat info {};
  // lstat does not follow a symbolic link, so a link with a matching name is not taken for a
  // directory.
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

ProfileRegistry::ProfileRegistry(std::filesystem::path root) : root_(std::move(root)) {}

ProfileRegistry& ProfileRegistry::instance() {
  static ProfileRegistry registry;
  return registry;
}

std::filesystem::path ProfileRegistry::create() {
  std::lock_guard lock(mutex_);
  if (ended_) {
    throw BrowserError(BrowserError::Kind::Launch,
                       "cannot create a browser profile directory: the program is ending");
  }
  std::string name = (root_ / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkdtemp creates the directory with mode 0700.
  if (!::mkdtemp(name.data())) {
    throw BrowserError(
        BrowserError::Kind::Launch,
        std::string("cannot create a browser profile directory: ") + std::strerror(errno));
  }
  // mkdtemp has replaced the X's in place, so name is now the real path.
  profiles_.emplace(name, 0);
  return name;
}

void ProfileRegistry::attach_browser(const std::filesystem::path& profile, pid_t group) {
  std::lock_guard lock(mutex_);
  // An unregistered profile is ignored, so a late call cannot bring back an entry already removed.
  if (auto it = profiles_.find(profile); it != profiles_.end()) it->second = group;
}

void ProfileRegistry::detach_browser(const std::filesystem::path& profile) {
  attach_browser(profile, 0);
}

void ProfileRegistry::remove(const std::filesystem::path& profile) {
  {
    std::lock_guard lock(mutex_);
    profiles_.erase(profile);
  }
  remove_tree(profile);
}

void ProfileRegistry::end_all() {
  std::lock_guard lock(mutex_);
  // Set under the lock that create checks it with, so no new profile can appear after the map is
  // cleared.
  ended_ = true;
  // Killed first: a running browser would write its profile anew behind the removal.
  for (const auto& [profile, group] : profiles_)
    if (group > 0) ::kill(-group, SIGKILL);
  for (const auto& [profile, group] : profiles_) remove_tree(profile);
  profiles_.clear();
}

int ProfileRegistry::remove_abandoned() {
  int removed = 0;
  std::error_code error;
  // A root that cannot be opened, or an error while stepping, ends the walk without throwing.
  for (std::filesystem::directory_iterator it(root_, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path path = it->path();
    std::optional<pid_t> owner = owner_of(path.filename().string());
    if (!owner || *owner == ::getpid() || !process_gone(*owner)) continue;
    if (!own_directory(path)) continue;
    remove_tree(path);
    ++removed;
  }
  return removed;
}

std::size_t ProfileRegistry::registered() const {
  std::lock_guard lock(mutex_);
  return profiles_.size();
}

}  // namespace quarn::browser
