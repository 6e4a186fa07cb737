#include "browser/ChromiumProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "browser/BrowserError.h"
#include "browser/ProfileRegistry.h"

namespace quarn::browser {
namespace {

[[noreturn]] void fail_launch(const std::string& what) {
  throw BrowserError(BrowserError::Kind::Launch, what + ": " + std::strerror(errno));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The forked child: its own process group, the DevTools pipe on fds 3 and 4, /dev/null for
// the standard streams, then the browser. Only async-signal-safe calls from fork to exec.
[[noreturn]] void become_browser(pid_t parent, int command_read, int message_write, int devnull,
                                 char** argv) {
  ::setpgid(0, 0);
  // If this process dies without closing the browser, the browser goes with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  // Move our ends out of the way before placing them on 3 and 4.
  int in = ::fcntl(command_read, F_DUPFD_CLOEXEC, 10);
  int out = ::fcntl(message_write, F_DUPFD_CLOEXEC, 10);
  if (in < 0 || out < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0) ::_exit(127);
  if (devnull >= 0) {
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
  }
  ::signal(SIGPIPE, SIG_DFL);
  ::execv(argv[0], argv);
  ::_exit(127);
}

}  // namespace

ChromiumProcess::ChromiumProcess(const std::filesystem::path& executable,
                                 std::vector<std::string> args) {
  profile_dir_ = ProfileRegistry::instance().create();

  int commands[2] = {-1, -1};  // we write [1], the browser reads fd 3
  int messages[2] = {-1, -1};  // the browser writes fd 4, we read [0]
  if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(messages, O_CLOEXEC) != 0) {
    int saved = errno;
    for (int fd : {commands[0], commands[1], messages[0], messages[1]})
      if (fd >= 0) ::close(fd);
    remove_profile();
    errno = saved;
    fail_launch("cannot create the DevTools pipe");
  }

  args.insert(args.begin(), "--user-data-dir=" + profile_dir_.string());
  args.insert(args.begin(), "--remote-debugging-pipe");
  std::string program = executable.string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) become_browser(parent, commands[0], messages[1], devnull, argv.data());
  int fork_errno = errno;
  if (devnull >= 0) ::close(devnull);
  ::close(commands[0]);
  ::close(messages[1]);
  if (pid < 0) {
    ::close(commands[1]);
    ::close(messages[0]);
    remove_profile();
    errno = fork_errno;
    fail_launch("cannot start " + program);
  }
  pid_ = pid;
  // Also set from this side, so the group exists before anyone signals it.
  ::setpgid(pid_, pid_);
  ProfileRegistry::instance().attach_browser(profile_dir_, pid_);
  command_fd_ = commands[1];
  message_fd_ = messages[0];
}

ChromiumProcess::~ChromiumProcess() {
  close_fd(command_fd_);
  close_fd(message_fd_);
  kill_all();
  remove_profile();
}

int ChromiumProcess::take_command_fd() {
  int fd = command_fd_;
  command_fd_ = -1;
  return fd;
}

int ChromiumProcess::take_message_fd() {
  int fd = message_fd_;
  message_fd_ = -1;
  return fd;
}

bool ChromiumProcess::has_exited() {
  if (reaped_) return true;
  // Seen, not reaped: an unreaped browser keeps its process id, and so its group's id, from
  // being handed to another process, so that kill_all may still end the helpers it left.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
    return info.si_pid == pid_;
  if (errno == ECHILD) {
    // Reaped elsewhere: its group may belong to anyone by now.
    ProfileRegistry::instance().detach_browser(profile_dir_);
    reaped_ = true;
  }
  return reaped_;
}

void ChromiumProcess::kill_all() {
  if (pid_ <= 0 || reaped_) return;
  // Only while the browser is unreaped is its group surely still ours; helpers that outlived
  // it (it exited on its own) go with it.
  ::kill(-pid_, SIGKILL);
  // Forgotten by the registry before the reap: from then on another thread's end_all must not
  // signal a group whose id may be reused.
  ProfileRegistry::instance().detach_browser(profile_dir_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

void ChromiumProcess::remove_profile() {
  if (profile_dir_.empty()) return;
  ProfileRegistry::instance().remove(profile_dir_);
  profile_dir_.clear();
}

}  // namespace quarn::browser
