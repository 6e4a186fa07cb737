/*
 * Checks which certificate file CaBundle::resolve picks, against a real directory that holds a
 * bundle and an empty one beneath it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "http/CaBundle.h"

using quarn::http::CaBundle;

TEST(CaBundle, prefers_the_environment_then_the_shipped_file_then_the_system_bundle) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  fs::path with_bundle =
      fs::temp_directory_path() / ("quarn-ca-bundle-test-" + std::to_string(::getpid()));
  fs::create_directories(with_bundle);
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before resolve looks for it.
  std::ofstream(with_bundle / CaBundle::file_name) << "certificates";
  // Lies inside with_bundle, so the one remove_all at the end clears both.
  fs::path without_bundle = with_bundle / "empty";
  fs::create_directories(without_bundle);
  std::string shipped = (with_bundle / CaBundle::file_name).string();

  struct Case {
    const char* name;
    const char* environment;
    fs::path executable_directory;
    std::string expected;
  };
  const Case cases[] = {
      {"environment wins", "/private/ca.pem", with_bundle, "/private/ca.pem"},
      {"empty environment is unset", "", with_bundle, shipped},
      {"shipped file", nullptr, with_bundle, shipped},
      {"no shipped file", nullptr, without_bundle, CaBundle::system_bundle},
      {"executable not found", nullptr, fs::path(), CaBundle::system_bundle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaBundle::resolve(c.environment, c.executable_directory), c.expected);
  }
  fs::remove_all(with_bundle);
}
