/*
 * Checks which browser directory is chosen for an installed program and for one run from its build
 * tree, and what is printed about it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "job/BrowserDirectory.h"

using quarn::settings::ProgramDirectory;
namespace fs = std::filesystem;
namespace job = quarn::job;

TEST(BrowserDirectory, only_a_build_tree_program_heeds_the_environment) {
  // The two differ only in the first path. Here it lies outside the build directory given second,
  // while for `developers` the two are equal, and that alone decides whether the environment value
  // counts.
  ProgramDirectory installed("/usr/lib/quarn-indexer", "/src/build", "/src");
  ProgramDirectory developers("/src/build", "/src/build", "/src");

  EXPECT_EQ(job::browser_directory(installed, nullptr),
            fs::path("/usr/lib/quarn-indexer/browsers"));
  EXPECT_EQ(job::browser_directory(installed, "/opt/chrome"),
            fs::path("/usr/lib/quarn-indexer/browsers"));
  EXPECT_EQ(job::browser_directory(developers, "/opt/chrome"), fs::path("/opt/chrome"));
  EXPECT_EQ(job::browser_directory(developers, nullptr), fs::path("../../myenv/browser/"));
}

TEST(BrowserDirectory, the_console_line_says_which_chromium_is_launched) {
  EXPECT_EQ(job::browser_directory_line("/usr/lib/quarn-indexer/browsers", true),
            "Browser directory: /usr/lib/quarn-indexer/browsers (its Chromium is used)");
  EXPECT_EQ(job::browser_directory_line("/usr/lib/quarn-indexer/browsers", false),
            "Browser directory: /usr/lib/quarn-indexer/browsers holds no Chromium; the system's "
            "chromium is used");
}

TEST(BrowserDirectory, a_build_tree_program_says_nothing_about_it) {
  // Must come before the call, since only output written from here until GetCapturedStderr is
  // collected.
  testing::internal::CaptureStderr();
  job::browser_directory();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
