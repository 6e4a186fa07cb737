#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/ProgramRun.h"

namespace quarn::test_support {

// quarn-devserver run as a developer runs it. The settings it announces (QUARN_BASE_URL,
// QUARN_HOME_URL, QUARN_CA_BUNDLE) are put in this process's environment while it lives, so
// that the indexer in this process, and the programs it starts, talk to it.
class DevServerRun {
 public:
  DevServerRun(const std::string& program, const std::filesystem::path& data,
               const std::string& token)
      : run_(program, {"--port", "0", "--data", data.string(), "--token", token}) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run_.out().find("QUARN_CA_BUNDLE=") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const char* key : kAnnounced) ::setenv(key, value_of(key).c_str(), 1);
  }
  ~DevServerRun() {
    for (const char* key : kAnnounced) ::unsetenv(key);
  }
  DevServerRun(const DevServerRun&) = delete;
  DevServerRun& operator=(const DevServerRun&) = delete;

  // An announced setting; empty when the server never announced it.
  std::string value_of(const std::string& key) const {
    const std::string announced = run_.out();
    auto start = announced.find(key + "=");
    if (start == std::string::npos) return {};
    start += key.size() + 1;
    return announced.substr(start, announced.find('\n', start) - start);
  }
  std::string log() const { return run_.out() + run_.err(); }

  // Ends the server as Ctrl-C would and waits for it (the destructor kills it otherwise).
  void stop() {
    run_.signal(SIGTERM);
    run_.wait();
  }

 private:
  static constexpr const char* kAnnounced[] = {"QUARN_BASE_URL", "QUARN_HOME_URL",
                                               "QUARN_CA_BUNDLE"};
  ProgramRun run_;
};

}  // namespace quarn::test_support
