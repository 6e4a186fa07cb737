/*
 * Checks how CrawlSession::resolve merges one job with two JSON files and how it reports a user
 * file it cannot use. Both tests write their files into a temporary folder, put the paths in
 * SessionOptions and call resolve. They then read the merged config or the text of the
 * ConfigError.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scraper/CrawlSession.h"
#include "support/TempFolder.h"

using namespace quarn;
using namespace quarn::scraper;
namespace fs = std::filesystem;

namespace {

fs::path write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
  // The temporary stream is closed at the end of the statement above, so the text is written out
  // before the path is returned.
  return file;
}

JobSettings small_job() {
  JobSettings job;
  job.urls = std::vector<std::string>{"https://example.com/"};
  job.depth = 1;
  job.page_limit = 5;
  job.workers = 4;
  return job;
}

}  // namespace

// The job's value wins over the person's defaults file, which wins over the installation's,
// which wins over the built-in default: each of the four decides one value here.
TEST(ConfigLayers, the_job_then_the_user_then_the_system_then_the_default_decides) {
  test_support::TempFolder folder;
  SessionOptions options;
  options.config_path = write(folder.path() / "system.json",
                              R"({"respect_robots": true, "use_sitemaps": true,
                                  "follow_canonical": true, "exclude_domains": ["Sys.example"]})");
  options.user_config_path =
      write(folder.path() / "user.json", R"({"use_sitemaps": false, "follow_canonical": true})");
  JobSettings job = small_job();
  job.options.follow_canonical = false;

  const settings::CrawlConfig config = CrawlSession::resolve(job, options).config;
  EXPECT_FALSE(config.follow_canonical);  // the job
  EXPECT_FALSE(config.use_sitemaps);      // the user
  EXPECT_TRUE(config.respect_robots);     // the system
  // The system file says Sys.example; the domain comes out of the merge in lower case.
  EXPECT_EQ(config.exclude_domains, std::set<std::string>{"sys.example"});
  EXPECT_EQ(config.page_timeout, std::chrono::milliseconds(settings::kPageTimeoutMs));  // default
  EXPECT_FALSE(config.idle_wait.has_value());

  // No file of the person's own: the installation's decides.
  options.user_config_path = folder.path() / "missing.json";
  // A missing user file is no error. With its false gone, the system file's true for use_sitemaps
  // shows through.
  EXPECT_TRUE(CrawlSession::resolve(job, options).config.use_sitemaps);
}

TEST(ConfigLayers, a_bad_user_file_is_named) {
  test_support::TempFolder folder;
  SessionOptions options;
  options.config_path = write(folder.path() / "system.json", "{}");
  struct Case {
    const char* text;
    const char* said;
  };
  // One case each for broken JSON, valid JSON that is not an object, and an object with a value
  // that is refused; the last message must name the key.
  for (const Case& c : {Case{"{\"respect_robots\": ", "Error parsing configuration file"},
                        Case{"[1, 2]", "does not hold a JSON object"},
                        Case{"{\"page_timeout\": 5}", "'page_timeout'"}}) {
    SCOPED_TRACE(c.text);
    options.user_config_path = write(folder.path() / "user.json", c.text);
    try {
      CrawlSession::resolve(small_job(), options);
      ADD_FAILURE() << "no error";
    } catch (const settings::ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("user.json"), std::string::npos) << e.what();
    }
  }
}
