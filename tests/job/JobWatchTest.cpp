#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "job/JobWatch.h"

using namespace quarn;
namespace fs = std::filesystem;

namespace {

class ConfigFile {
 public:
  explicit ConfigFile(const std::string& text) {
    path_ = fs::temp_directory_path() / ("quarn-watch-config-" + std::to_string(::getpid()));
    std::ofstream(path_) << text;
  }
  ~ConfigFile() { fs::remove(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

settings::JobSettings small_job() {
  settings::JobSettings job;
  job.urls = std::vector<std::string>{"https://docs.example.com/"};
  job.depth = 2;
  job.page_limit = 10;
  job.workers = 4;
  job.token = "secret-token-value";
  return job;
}

std::map<std::string, std::string> table_of(const settings::JobSettings& job,
                                            const scraper::SessionOptions& session) {
  std::map<std::string, std::string> table;
  for (auto& [name, value] :
       job::JobWatch::settings_table(job::JobWatch::settings_as_run(job, session)))
    table[name] = value;
  return table;
}

}  // namespace

// The report's settings are the crawl session's: config.json merged under the job by the same
// rule, so an option the file turns on shows as on, and a key the job carries wins over it.
TEST(JobWatch, the_settings_shown_are_the_job_with_config_json_merged_under_it) {
  ConfigFile config(R"({"respect_robots": true, "keep_workers": true, "use_sitemaps": true,
                        "depth": 5, "exclude_domains": ["a.example", "b.example"],
                        "token": "config-token-value"})");
  settings::JobSettings job = small_job();
  job.options.use_sitemaps = false;  // asked for by the job: the file's value is hidden
  scraper::SessionOptions session;
  session.config_path = config.path();
  session.page_timeout = 20000;
  const auto table = table_of(job, session);

  const std::map<std::string, std::string> expected = {
      {"Respect robots rules", "yes"},
      {"Keep page workers", "yes"},
      {"Use sitemaps", "no"},
      {"Exact page limit", "no"},
      {"Crawl depth", "2"},
      {"Excluded domains", "a.example\nb.example"},
      {"Page time-out (ms)", "20000"},
      {"Idle wait (ms)", "default"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(table.at(name), value) << name;
  for (const auto& [name, value] : table) {
    EXPECT_EQ(value.find("token-value"), std::string::npos) << name;
    EXPECT_EQ(name.find("Token"), std::string::npos) << name;
  }
}

// A defaults file the session cannot read fails the job there; the report still shows the job
// as it was asked for.
TEST(JobWatch, without_a_readable_config_json_the_settings_shown_are_the_jobs_own) {
  scraper::SessionOptions session;
  session.config_path = fs::temp_directory_path() / "quarn-watch-no-such-config.json";
  for (const std::string& text :
       {std::string("(no file)"), std::string("{\"respect_robots\": \"yes\"}")}) {
    SCOPED_TRACE(text);
    std::optional<ConfigFile> config;
    if (text != "(no file)") {
      config.emplace(text);
      session.config_path = config->path();
    }
    const auto table = table_of(small_job(), session);
    EXPECT_EQ(table.at("Crawl depth"), "2");
    EXPECT_EQ(table.at("Respect robots rules"), "no");
    EXPECT_EQ(table.at("Page time-out (ms)"), "60000");
  }
}

// Each crawl option has its row, under its table's label, after the job's own settings: a
// switch as yes or no, a number as it is, a list one item to a line, and "default" for a number
// or a list that nothing sets.
TEST(JobWatch, every_crawl_option_shows_under_its_label) {
  settings::JobSettings job = small_job();
  job.keep_workers = true;
  job.options.follow_canonical = false;
  job.options.idle_wait_ms = 2500;
  job.options.block_resources = std::vector<std::string>{"image", "font"};
  const auto table = job::JobWatch::settings_table(job);

  std::vector<std::pair<std::string, std::string>> options;
  for (const auto& row : table) {
    if (!options.empty() || row.first == "Keep page workers") options.push_back(row);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Keep page workers", "yes"},
      {"Exact page limit", "no"},
      {"Follow canonical links", "no"},
      {"Skip duplicate content", "no"},
      {"Respect robots rules", "no"},
      {"Use sitemaps", "no"},
      {"Page time-out (ms)", "default"},
      {"Idle wait (ms)", "2500"},
      {"Blocked resource types", "image\nfont"},
  };
  EXPECT_EQ(options, expected);
  EXPECT_EQ(table.front().first, "Start URLs");
}
