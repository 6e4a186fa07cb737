#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "browser/ChromiumProcess.h"
#include "support/Processes.h"

using quarn::browser::ChromiumProcess;
namespace test_support = quarn::test_support;

namespace {

// A stand-in for a browser that exits on its own and leaves a helper running in its group.
class LingeringHelperScript {
 public:
  LingeringHelperScript() {
    path_ = std::filesystem::temp_directory_path() /
            ("quarn-exits-early-" + std::to_string(::getpid()) + ".sh");
    std::ofstream(path_) << "#!/bin/sh\nsleep 120 &\nexit 0\n";
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  }
  ~LingeringHelperScript() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string state_of(pid_t pid) {
  for (const auto& process : test_support::list_processes())
    if (process.pid == pid) return process.state;
  return "";
}

}  // namespace

// Seeing that the browser exited leaves it unreaped: its id, and so its group's, cannot go to
// another process while the group may still be signalled. The group's helper is ended then,
// and the browser reaped; a second kill signals nothing.
TEST(ChromiumProcess, a_browser_that_exited_keeps_its_group_until_the_group_is_ended) {
  LingeringHelperScript script;
  ChromiumProcess process(script.path(), {});
  const pid_t pid = process.pid();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!process.has_exited() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(process.has_exited());

  EXPECT_EQ(state_of(pid), "Z");
  EXPECT_TRUE(test_support::process_group_alive(pid));  // the helper
  process.kill_all();
  EXPECT_EQ(state_of(pid), "");
  // The helper dies of the signal at once, but whoever inherited it reaps it in its own time.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (test_support::process_group_alive(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(test_support::process_group_ends(pid));
  process.kill_all();
  EXPECT_TRUE(process.has_exited());
}
