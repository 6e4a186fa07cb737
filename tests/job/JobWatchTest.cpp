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

// The settings the report of a watched job shows as things stand.
std::map<std::string, std::string> table_of(const job::JobWatch& watch) {
  std::map<std::string, std::string> table;
  for (auto& [name, value] : watch.report("Completed", "", 0).settings) table[name] = value;
  return table;
}

// The settings the report of `job` shows once its crawl session has resolved them under the
// defaults file at `config_path`, told through the hook the watch adds.
std::map<std::string, std::string> table_as_run(const settings::JobSettings& job,
                                                const fs::path& config_path) {
  job::JobWatch watch(job, 0, 0);
  scraper::SessionOptions session = watch.watching(scraper::SessionOptions{});
  scraper::SessionOptions files;
  files.config_path = config_path;
  session.on_config(scraper::CrawlSession::resolve(job, files).config);
  return table_of(watch);
}

}  // namespace

// The report's settings are those the crawl session runs with: config.json merged under the
// job, so an option the file turns on shows as on, and a key the job carries wins over it.
TEST(JobWatch, the_settings_shown_are_the_job_with_config_json_merged_under_it) {
  ConfigFile config(R"({"respect_robots": true, "keep_workers": true, "use_sitemaps": true,
                        "depth": 5, "exclude_domains": ["a.example", "B.example"],
                        "page_timeout": 20000, "token": "config-token-value"})");
  settings::JobSettings job = small_job();
  job.options.use_sitemaps = false;  // asked for by the job: the file's value is hidden
  job.local_sites_allowed = true;
  const auto table = table_as_run(job, config.path());

  const std::map<std::string, std::string> expected = {
      {"Respect robots rules", "yes"},
      {"Keep page workers", "yes"},
      {"Use sitemaps", "no"},
      {"Exact page limit", "no"},
      {"Crawl depth", "2"},
      {"Excluded domains", "a.example\nb.example"},
      {"Page time-out (ms)", "20000"},
      {"Idle wait (ms)", "off"},
      {"Local and private sites",
       "allowed (http, and addresses on this machine or a private network)"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(table.at(name), value) << name;
  for (const auto& [name, value] : table) {
    EXPECT_EQ(value.find("token-value"), std::string::npos) << name;
    EXPECT_EQ(name.find("Token"), std::string::npos) << name;
  }
}

// A job that ends before its crawl session resolved its settings (config.json missing or
// wrong) shows the job as it was asked for, with the defaults for what it leaves open.
TEST(JobWatch, before_the_session_resolves_the_settings_shown_are_the_jobs_own) {
  job::JobWatch watch(small_job(), 0, 0);
  const auto table = table_of(watch);
  EXPECT_EQ(table.at("Crawl depth"), "2");
  EXPECT_EQ(table.at("Respect robots rules"), "no");
  EXPECT_EQ(table.at("Page time-out (ms)"), "60000");
  EXPECT_EQ(table.at("Local and private sites"), "no");
}

// Each crawl option has its row, under its table's label, after the job's own settings: a
// switch as yes or no, a number as it is, "off" for a limit nothing sets, a list on one line.
TEST(JobWatch, every_crawl_option_shows_under_its_label) {
  settings::JobSettings job = small_job();
  job.options.keep_workers = true;
  job.options.follow_canonical = false;
  job.options.idle_wait_ms = 2500;
  job.options.block_resources = std::vector<std::string>{"image", "font"};
  job.options.render = "auto";
  const auto table = job::JobWatch::settings_table(settings::CrawlConfig::resolved(job), job);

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
      {"Incremental (only what changed)", "no"},
      {"Page time-out (ms)", "60000"},
      {"Idle wait (ms)", "2500"},
      {"Blocked resource types", "image, font"},
      {"Render pages", "auto"},
      {"Full browser (not the headless shell)", "no"},
  };
  EXPECT_EQ(options, expected);
  EXPECT_EQ(table.front().first, "Start URLs");
}
