#include "browser/HostFacts.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quarn::browser {

namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> free_shared_memory() {
  constexpr const char* kShm = "/dev/shm";
  struct statvfs shm {};
  if (::access(kShm, W_OK) != 0 || ::statvfs(kShm, &shm) != 0) return std::nullopt;
  return std::uint64_t{shm.f_bavail} * shm.f_frsize;
}

}  // namespace

std::vector<std::string> HostFacts::chromium_flags() const {
  std::vector<std::string> flags;
  if (root || sandbox_left_to_container()) flags.push_back("--no-sandbox");
  if (!shm_free_bytes || *shm_free_bytes < kSmallShmBytes)
    flags.push_back("--disable-dev-shm-usage");
  return flags;
}

HostFacts HostFacts::of_this_machine() {
  HostFacts facts;
  facts.root = ::geteuid() == 0;
  facts.container = marked_as_container("/", std::getenv("container"));
  // As root the sandbox is off anyway; outside a container it is never taken away.
  if (facts.container && !facts.root) facts.sandbox_namespaces = can_make_sandbox_namespaces();
  facts.shm_free_bytes = free_shared_memory();
  return facts;
}

bool HostFacts::marked_as_container(const fs::path& system_root, const char* container_variable) {
  std::error_code error;
  return fs::exists(system_root / ".dockerenv", error) ||
         fs::exists(system_root / "run/.containerenv", error) ||
         (container_variable != nullptr && *container_variable != '\0');
}

bool HostFacts::can_make_sandbox_namespaces() {
  // The sandbox's processes shut themselves in an empty root, which takes CAP_SYS_CHROOT in
  // their namespace: a container that dropped it from the bounding set (every capability
  // dropped) lets the namespaces be made, but Chromium then stops at its chroot.
  if (::prctl(PR_CAPBSET_READ, CAP_SYS_CHROOT, 0, 0, 0) != 1) return false;
  // Made before the fork: between fork and exit the child only makes system calls.
  const std::string own_user = std::to_string(::geteuid());
  const std::string uid_map = own_user + " " + own_user + " 1\n";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) != 0) ::_exit(1);
    const int map = ::open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
    if (map < 0) ::_exit(1);
    const bool mapped =
        ::write(map, uid_map.data(), uid_map.size()) == static_cast<ssize_t>(uid_map.size());
    ::_exit(mapped ? 0 : 1);
  }
  if (child < 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quarn::browser
