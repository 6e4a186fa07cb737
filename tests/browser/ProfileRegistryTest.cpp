/*
 * Runs the registry of browser profile directories against real folders and real child processes.
 * Each test makes its own root folder, hands it to a registry, and then looks at the disk and at
 * the children to see what was done. Directory names carry a process id, which is how the start-up
 * clean-up tells a profile still in use from an abandoned one.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/BrowserError.h"
#include "browser/ProfileRegistry.h"

using namespace quarn::browser;
namespace fs = std::filesystem;

namespace {

// A folder of this test's own, standing in for /tmp.
struct Root {
  // The pid and the test name keep tests that run at the same time out of each other's folders.
  fs::path path =
      fs::temp_directory_path() / ("quarn-profile-root-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Root() {
    // A run that crashed may have left a folder under the same pid, and the tests count on an
    // empty root.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Root() { fs::remove_all(path); }
};

// The pid of a process that has ended and been reaped.
pid_t dead_pid() {
  // The child leaves through _exit, so it runs none of the exit handlers copied from the test
  // program. Until waitpid reaps it, the pid would still exist as a zombie.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A process in a group of its own, as a browser runs.
pid_t group_leader() {
  // Parent and child both call setpgid, so the group exists before this returns, whichever of them
  // runs first.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::pause();
    ::_exit(0);
  }
  ::setpgid(pid, pid);
  return pid;
}

std::string name(pid_t pid, const std::string& random) {
  return std::string(ProfileRegistry::prefix) + std::to_string(pid) + "-" + random;
}

}  // namespace

TEST(ProfileRegistry, a_profile_carries_its_process_and_is_private_until_removed) {
  Root root;
  ProfileRegistry registry(root.path);
  fs::path profile = registry.create();
  EXPECT_EQ(profile.parent_path(), root.path);
  const std::string own = std::string(ProfileRegistry::prefix) + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(profile.filename().string().starts_with(own)) << profile;
  // Six characters follow the pid and its dash.
  EXPECT_EQ(profile.filename().string().size(), own.size() + 6) << profile;
  struct stat info {};
  ASSERT_EQ(::stat(profile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(registry.registered(), 1u);

  registry.remove(profile);
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_EQ(registry.registered(), 0u);
}

TEST(ProfileRegistry, the_end_kills_the_browsers_removes_every_profile_and_refuses_new_ones) {
  Root root;
  ProfileRegistry registry(root.path);
  fs::path with_browser = registry.create();
  fs::path without_browser = registry.create();
  std::ofstream(with_browser / "Cookies") << "session=1";
  pid_t browser = group_leader();
  registry.attach_browser(with_browser, browser);

  registry.end_all();
  int status = 0;
  // This wait succeeds only if end_all left the child unreaped.
  ASSERT_EQ(::waitpid(browser, &status, 0), browser);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(fs::exists(with_browser));
  EXPECT_FALSE(fs::exists(without_browser));
  EXPECT_EQ(registry.registered(), 0u);
  try {
    registry.create();
    FAIL() << "a profile was made after the end";
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.browser_kind(), BrowserError::Kind::Launch);
    EXPECT_STREQ(e.what(), "cannot create a browser profile directory: the program is ending");
  }
  EXPECT_TRUE(fs::is_empty(root.path));
}

TEST(ProfileRegistry, start_up_removes_only_our_profiles_whose_process_is_gone) {
  Root root;
  const pid_t dead = dead_pid();
  const fs::path elsewhere = root.path / "elsewhere";
  fs::create_directories(elsewhere);
  struct Entry {
    std::string name;
    enum { Directory, File, Link } kind;
    bool removed;
  };
  // Only the first entry meets every condition. The others each miss one: a1B2c is a character
  // short, a1B2c3-x has a tail, and the last two are not directories.
  const std::vector<Entry> entries = {
      {name(dead, "a1B2c3"), Entry::Directory, true},
      {name(::getpid(), "a1B2c3"), Entry::Directory, false},   // this very process
      {name(::getppid(), "a1B2c3"), Entry::Directory, false},  // alive
      {std::string(ProfileRegistry::prefix) + "a1B2c3", Entry::Directory, false},  // no pid
      {name(dead, "a1B2c"), Entry::Directory, false},                              // not ours
      {name(dead, "a1B2c3-x"), Entry::Directory, false},
      {"other-" + std::to_string(dead) + "-a1B2c3", Entry::Directory, false},
      {name(dead, "file00"), Entry::File, false},
      {name(dead, "link00"), Entry::Link, false},
  };
  for (const auto& entry : entries) {
    const fs::path path = root.path / entry.name;
    switch (entry.kind) {
      case Entry::Directory:
        fs::create_directories(path);
        std::ofstream(path / "Cookies") << "session=1";
        break;
      case Entry::File:
        std::ofstream(path) << "not a profile";
        break;
      case Entry::Link:
        fs::create_directory_symlink(elsewhere, path);
        break;
    }
  }

  ProfileRegistry registry(root.path);
  EXPECT_EQ(registry.remove_abandoned(), 1);
  for (const auto& entry : entries) {
    // symlink_status looks at the link itself; a plain exists would follow it and report on its
    // target instead.
    EXPECT_EQ(fs::exists(fs::symlink_status(root.path / entry.name)), !entry.removed) << entry.name;
  }
  // The link's target must survive as well.
  EXPECT_TRUE(fs::exists(elsewhere));
}
