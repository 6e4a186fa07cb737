#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quarn::test_support {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  std::string state;  // "Z" for a zombie
};

// Every process the kernel lists in /proc.
inline std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> processes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name is in parentheses and may hold spaces: fields follow the last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    ProcessEntry process;
    process.pid = std::stoi(name);
    rest >> process.state >> process.parent >> process.group;
    processes.push_back(process);
  }
  return processes;
}

// True while any process still belongs to the process group `group` (a browser runs in a
// group of its own, led by its process id).
inline bool process_group_alive(pid_t group) {
  for (const auto& process : list_processes())
    if (process.group == group && process.state != "Z") return true;
  return false;
}

// True once the group `group` is gone, waiting at most `limit`. A group killed with SIGKILL
// is not gone the moment its leader has been reaped: each helper still has to exit, which on a
// loaded machine takes a while; a group that was never killed stays and makes this false.
inline bool process_group_ends(pid_t group,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_group_alive(group)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline bool process_alive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Proportional set size of every process in the group, in kilobytes.
inline long group_memory_kb(pid_t group) {
  long total = 0;
  for (const auto& process : list_processes()) {
    if (process.group != group) continue;
    std::ifstream rollup("/proc/" + std::to_string(process.pid) + "/smaps_rollup");
    rollup.ignore(1 << 12, '\n');  // the header line names the range
    std::string key;
    long value = 0;
    while (rollup >> key >> value) {
      if (key == "Pss:") {
        total += value;
        break;
      }
      rollup.ignore(1 << 10, '\n');
    }
  }
  return total;
}

// A memory figure of this process from /proc/self/status ("VmHWM", "VmRSS"), in kilobytes.
inline long own_memory_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

}  // namespace quarn::test_support
