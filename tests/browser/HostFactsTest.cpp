#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "browser/HostFacts.h"
#include "support/TempFolder.h"

using quarn::browser::HostFacts;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

struct FlagCase {
  const char* host;
  HostFacts facts;
  std::vector<std::string> flags;
};

HostFacts facts(bool root, bool container, bool namespaces, std::optional<std::uint64_t> shm) {
  HostFacts facts;
  facts.root = root;
  facts.container = container;
  facts.sandbox_namespaces = namespaces;
  facts.shm_free_bytes = shm;
  return facts;
}

// What keeps a container's processes from the sandbox, set up in a child of the test before
// the probe runs there. Returns false when the child may not set it up.
using Restriction = bool (*)();

// A container runtime's default seccomp filter refuses every `unshare` to a process without
// CAP_SYS_ADMIN.
bool refuse_unshare() {
  static sock_filter refuse[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(refuse)), refuse};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A pod that drops every capability leaves none to take in a new user namespace either.
bool drop_chroot_capability() {
  return ::prctl(PR_CAPBSET_DROP, CAP_SYS_CHROOT, 0, 0, 0) == 0;
}

// The probe's answer in a child under `restriction`: 0 yes, 1 no, 2 the child could not set
// the restriction up.
int probe_under(Restriction restriction) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!restriction()) ::_exit(2);
    ::_exit(HostFacts::can_make_sandbox_namespaces() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool user_namespaces_enabled() {
  std::ifstream limit("/proc/sys/user/max_user_namespaces");
  long most = 0;
  return limit >> most && most > 0;
}

}  // namespace

// The sandbox goes only as root (Chromium refuses it there) or in a container that cannot make
// its namespaces; a person's own system keeps it whatever it allows. /dev/shm below 512 MiB, or
// none to write to, sends the shared memory to the temporary folder.
TEST(HostFacts, flags_follow_the_sandbox_and_shared_memory_the_machine_allows) {
  const std::vector<FlagCase> cases = {
      {"desktop", facts(false, false, true, 8192 * kMiB), {}},
      {"desktop without user namespaces", facts(false, false, false, 8192 * kMiB), {}},
      {"root", facts(true, false, true, 8192 * kMiB), {"--no-sandbox"}},
      {"container that makes namespaces", facts(false, true, true, 1024 * kMiB), {}},
      {"container that cannot", facts(false, true, false, 1024 * kMiB), {"--no-sandbox"}},
      {"root in a container", facts(true, true, true, 1024 * kMiB), {"--no-sandbox"}},
      {"container's default /dev/shm",
       facts(false, true, false, 64 * kMiB),
       {"--no-sandbox", "--disable-dev-shm-usage"}},
      {"just under the limit",
       facts(false, false, true, 512 * kMiB - 1),
       {"--disable-dev-shm-usage"}},
      {"at the limit", facts(false, false, true, 512 * kMiB), {}},
      {"no /dev/shm", facts(false, false, true, std::nullopt), {"--disable-dev-shm-usage"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.facts.chromium_flags(), c.flags) << c.host;
    EXPECT_EQ(c.facts.sandbox_left_to_container(),
              c.facts.container && !c.facts.root && !c.facts.sandbox_namespaces)
        << c.host;
  }
}

TEST(HostFacts, a_container_is_known_by_its_managers_marks) {
  struct Case {
    const char* mark;  // a file made under the system's root, or none
    const char* variable;
    bool container;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, false},     {nullptr, "", false},
      {".dockerenv", nullptr, true}, {"run/.containerenv", nullptr, true},
      {nullptr, "oci", true},        {nullptr, "podman", true},
      {"run/other", nullptr, false}, {".containerenv", nullptr, false},
  };
  for (const auto& c : cases) {
    quarn::test_support::TempFolder system_root;
    if (c.mark) {
      const auto mark = system_root.path() / c.mark;
      std::filesystem::create_directories(mark.parent_path());
      std::ofstream(mark).put('\n');
    }
    EXPECT_EQ(HostFacts::marked_as_container(system_root.path(), c.variable), c.container)
        << (c.mark ? c.mark : "no mark") << ", container=" << (c.variable ? c.variable : "unset");
  }
}

TEST(HostFacts, the_sandbox_probe_says_no_where_namespaces_cannot_be_made_or_used) {
  struct Case {
    const char* restriction;
    Restriction set_up;
  };
  for (const auto& c : {Case{"a filter refusing unshare", refuse_unshare},
                        Case{"no CAP_SYS_CHROOT to take", drop_chroot_capability}}) {
    const int answer = probe_under(c.set_up);
    if (answer == 2) {
      std::cout << "not tried, this process may not set it up: " << c.restriction << "\n";
      continue;
    }
    EXPECT_EQ(answer, 1) << c.restriction;
  }
}

TEST(HostFacts, the_sandbox_probe_says_yes_where_namespaces_can_be_made) {
  if (!user_namespaces_enabled()) GTEST_SKIP() << "user namespaces are off on this machine";
  EXPECT_TRUE(HostFacts::can_make_sandbox_namespaces());
}
