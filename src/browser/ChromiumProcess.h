#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quarn::browser {

// One running Chromium, started in a process group of its own with the DevTools pipe on
// descriptors 3 (commands in) and 4 (messages out), and a private profile directory.
// Destroying it kills the whole process group, reaps the browser and removes the profile.
class ChromiumProcess {
 public:
  // Starts `executable` with `args` (the pipe and profile flags are added here).
  ChromiumProcess(const std::filesystem::path& executable, std::vector<std::string> args);
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::filesystem::path& profile_dir() const { return profile_dir_; }

  // The parent's ends of the pipe; ownership passes to the caller.
  int take_command_fd();
  int take_message_fd();

  // True once the browser has exited. It is left unreaped, so that its group's id stays ours
  // until kill_all (the destructor's) ends the group and reaps it.
  bool has_exited();
  // Ends every process of the group at once and reaps the browser. Idempotent: a group is
  // signalled only while its browser is unreaped, never once its id could be another's.
  void kill_all();

 private:
  void remove_profile();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int command_fd_ = -1;
  int message_fd_ = -1;
  std::filesystem::path profile_dir_;
};

}  // namespace quarn::browser
