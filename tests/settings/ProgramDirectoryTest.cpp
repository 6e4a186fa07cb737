/*
 * Checks how the program tells, from its executable's directory and a build and a source
 * directory, whether it runs as the installed copy, and where it then finds its configuration and
 * browsers. Two tests use made-up paths; the last asks about the running test binary itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/ProgramDirectory.h"

using quarn::settings::ProgramDirectory;
namespace fs = std::filesystem;

TEST(ProgramDirectory, an_executable_outside_its_build_tree_is_the_installed_program) {
  struct Case {
    fs::path executable_directory;
    bool packaged;
  };
  const fs::path build = "/home/dev/quarn/build";
  // Containment goes by whole path components once dots are resolved: build/../build/tests lies
  // inside the build tree, while build-sanitize only shares its leading characters and counts as
  // packaged.
  std::vector<Case> cases = {
      {"/home/dev/quarn/build", false},           {"/home/dev/quarn/build/", false},
      {"/home/dev/quarn/build/tests/cli", false}, {"/home/dev/quarn/build/../build/tests", false},
      {"/home/dev/quarn/build-sanitize", true},   {"/home/dev/quarn", true},
      {"/usr/lib/quarn-indexer", true},           {"/tmp/root/usr/lib/quarn-indexer", true},
  };
  for (const auto& c : cases) {
    ProgramDirectory program(c.executable_directory, build, "/home/dev/quarn");
    EXPECT_EQ(program.packaged(), c.packaged) << c.executable_directory;
  }
  EXPECT_TRUE(ProgramDirectory("/usr/lib/quarn-indexer", "", "").packaged());
}

TEST(ProgramDirectory, the_installed_program_keeps_its_files_beside_its_executable) {
  ProgramDirectory installed("/usr/lib/quarn-indexer", "/src/build", "/src");
  EXPECT_EQ(installed.config_file(), fs::path("/usr/lib/quarn-indexer/config.json"));
  EXPECT_EQ(installed.browsers(), fs::path("/usr/lib/quarn-indexer/browsers"));

  // From anywhere in the build tree, config.json comes from the source directory, not from beside
  // the executable.
  ProgramDirectory developers("/src/build/tests/job", "/src/build", "/src");
  EXPECT_EQ(developers.config_file(), fs::path("/src/config.json"));
}

TEST(ProgramDirectory, these_tests_run_from_the_build_tree) {
  auto program = ProgramDirectory::current();
  EXPECT_FALSE(program.packaged()) << program.path();
  EXPECT_TRUE(fs::exists(program.config_file())) << program.config_file();
}
