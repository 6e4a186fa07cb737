#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace quarn::browser {

// The browser profiles (Chromium user-data directories) of this process. A profile holds a
// person's cookies, history and saved logins, so none may outlive the program: each is named
// after the process that made it (`quarn-chromium-{pid}-XXXXXX`), registered while it exists,
// and removed with its browser, at the program's end (end_all), or by a later run once its
// process is gone (remove_abandoned).
//
// Thread-safe: browsers are launched and closed on job and sign-in threads while the program's
// end runs on the main thread.
class ProfileRegistry {
 public:
  static constexpr const char* prefix = "quarn-chromium-";

  explicit ProfileRegistry(std::filesystem::path root = "/tmp");
  ProfileRegistry(const ProfileRegistry&) = delete;
  ProfileRegistry& operator=(const ProfileRegistry&) = delete;

  // The process's registry, over /tmp.
  static ProfileRegistry& instance();

  // Makes a new profile directory (mode 0700) and registers it. Throws BrowserError (launch)
  // when it cannot, or once end_all has run.
  std::filesystem::path create();
  // The browser using `profile` runs in process group `group`: end_all kills that group before
  // removing the profile, so that no browser writes into it afterwards.
  void attach_browser(const std::filesystem::path& profile, pid_t group);
  // The browser was reaped: its group is no longer ours to signal.
  void detach_browser(const std::filesystem::path& profile);
  // Removes the profile and forgets it.
  void remove(const std::filesystem::path& profile);

  // The program's way out: kills every registered browser, removes every registered profile,
  // and refuses new ones from then on.
  void end_all();
  // Removes the profiles under the root that earlier runs left behind: our prefix, the pid of a
  // process that no longer exists (never this one), a directory of our own user (not a link).
  // Returns how many were removed.
  int remove_abandoned();

  std::size_t registered() const;

 private:
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, pid_t> profiles_;  // profile -> browser group, or 0
  bool ended_ = false;
};

}  // namespace quarn::browser
