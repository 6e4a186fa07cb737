/*
 * Checks how a crawl job is written to JSON, read back and combined with a settings file. The
 * tests start from window_job or an empty job, pass it with a small JSON object through merged or
 * from_json, and compare the resulting fields or the ConfigError text. In a merge the job's value
 * beats the file's, and the file fills in only keys the job does not carry. Reading the file alone
 * applies no such precedence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/JobSettings.h"

using namespace quarn::settings;
using Json = nlohmann::ordered_json;

namespace {

// Leaves options unset, so tests of file-supplied options start without an override and set
// job.options themselves where they need one. The blank selector under "alpha" has to survive the
// round trip along with the real ones.
JobSettings window_job() {
  JobSettings job;
  job.urls = std::vector<std::string>{"https://example.com/", "https://example.org/"};
  job.depth = 2;
  job.page_limit = 40;
  job.workers = kPageWorkers;
  job.auth_url = "https://example.com/";
  job.custom_login = true;
  job.exclude_patterns = {"/admin"};
  job.allow_cross_domain = true;
  job.content_selectors = ContentSelectors{{"zeta", {"#z"}}, {"alpha", {"", ".a"}}};
  job.discovery_mode = false;
  job.token = "tok";
  job.collection_namespace_id = "ns-1";
  job.collection_display_name = "Docs";
  return job;
}

}  // namespace

TEST(JobSettings, a_job_reads_back_as_it_was_written) {
  JobSettings job = window_job();
  EXPECT_EQ(JobSettings::from_json(job.to_json()), job);
  JobSettings empty;
  EXPECT_EQ(JobSettings::from_json(empty.to_json()), empty);
  // An explicit false must come back as false, not as unset, because a merge treats the two
  // differently.
  for (bool keep : {false, true}) {
    job.options.keep_workers = keep;
    EXPECT_EQ(JobSettings::from_json(job.to_json()), job);
  }
}

TEST(JobSettings, keep_workers_comes_from_the_file_unless_the_job_carries_it) {
  struct Case {
    Json file;
    std::optional<bool> job;
    std::optional<bool> merged;
  };
  // The third case is the one a plain truth test would break: the job's false has to beat the
  // file's true, so the merge must ask whether the job has a value, not whether that value is
  // true.
  std::vector<Case> cases = {
      {Json::object(), std::nullopt, std::nullopt},  // the crawl reads absent as false
      {{{"keep_workers", true}}, std::nullopt, true},
      {{{"keep_workers", true}}, false, false},
      {{{"keep_workers", false}}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.dump() + " job " + (c.job ? (*c.job ? "true" : "false") : "unset"));
    JobSettings job = window_job();
    job.options.keep_workers = c.job;
    EXPECT_EQ(JobSettings::merged(c.file, job).options.keep_workers, c.merged);
  }
}

TEST(JobSettings, crawl_options_come_from_the_file_unless_the_job_carries_them) {
  using Option = std::optional<bool> quarn::settings::CrawlOptions::*;
  // Pairs each JSON key with its member, so one loop body covers the options; a new true-or-false
  // option needs only another row.
  const std::vector<std::pair<const char*, Option>> options = {
      {"follow_canonical", &quarn::settings::CrawlOptions::follow_canonical},
      {"skip_duplicate_content", &quarn::settings::CrawlOptions::skip_duplicate_content},
      {"exact_page_limit", &quarn::settings::CrawlOptions::exact_page_limit},
      {"respect_robots", &quarn::settings::CrawlOptions::respect_robots},
      {"use_sitemaps", &quarn::settings::CrawlOptions::use_sitemaps},
  };
  for (const auto& [name, option] : options) {
    SCOPED_TRACE(name);
    JobSettings job = window_job();
    EXPECT_EQ(JobSettings::merged(Json::object(), job).options.*option, std::nullopt);
    EXPECT_EQ(JobSettings::merged({{name, true}}, job).options.*option, true);
    job.options.*option = false;
    EXPECT_EQ(JobSettings::merged({{name, true}}, job).options.*option, false);
    EXPECT_EQ(JobSettings::from_json(job.to_json()), job);
    try {
      // An empty job carries no option, so the file's text is the value that gets checked.
      // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining options.
      JobSettings::merged({{name, "yes"}}, JobSettings{});
      ADD_FAILURE() << "accepted a text";
    } catch (const quarn::settings::ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Setting '") + name + "' must be true or false");
    }
  }
}

TEST(JobSettings, the_file_sets_the_page_waits_and_blocked_types_of_a_window_job) {
  const Json file = {
      {"idle_wait_ms", 2000}, {"block_resources", {"image", "media"}}, {"page_timeout", 5000}};
  JobSettings merged = JobSettings::merged(file, window_job());
  EXPECT_EQ(merged.options.idle_wait_ms, 2000);
  EXPECT_EQ(merged.options.block_resources, (std::vector<std::string>{"image", "media"}));
  EXPECT_EQ(merged.options.page_timeout, 5000);
  EXPECT_EQ(JobSettings::from_json(merged.to_json()), merged);
  // With nothing in the file, the options stay equal to a default CrawlOptions: the merge leaves
  // them unset and fills in no numbers.
  EXPECT_EQ(JobSettings::merged(Json::object(), window_job()).options,
            quarn::settings::CrawlOptions{});
}

TEST(JobSettings, the_file_supplies_only_what_the_job_does_not_carry) {
  const Json file = {{"exclude_domains", {"Blocked.example"}},
                     {"content_selectors", {{"main", {"main"}}}},
                     {"depth", 5},
                     {"token", "from-file"},
                     {"not_a_setting", {1, 2}}};
  JobSettings job = window_job();
  job.content_selectors = std::nullopt;
  job.token = std::nullopt;
  JobSettings merged = JobSettings::merged(file, job);
  // Neither exclude_domains nor token has a value in this job, yet only the first is taken from
  // the file. A cleared token counts as carried, so "from-file" must not reappear.
  EXPECT_EQ(merged.exclude_domains, std::vector<std::string>{"Blocked.example"});
  // Carried as absent, the job's value still wins.
  EXPECT_EQ(merged.content_selectors, std::nullopt);
  // content_areas falls back to the defaults when no selectors are set, so the file's "main" entry
  // has no effect here.
  EXPECT_EQ(merged.content_areas(), default_content_selectors());
  EXPECT_EQ(merged.token, std::nullopt);
  EXPECT_EQ(merged.depth, 2);

  // Without a job, the file alone describes the crawl.
  JobSettings from_file = JobSettings::from_json(file);
  // The same file now gives depth 5, where the merge above kept the job's 2. The unknown key is
  // accepted in both calls.
  EXPECT_EQ(from_file.depth, 5);
  EXPECT_EQ(from_file.urls, std::nullopt);
  EXPECT_EQ(from_file.content_areas(), (ContentSelectors{{"main", {"main"}}}));
}

TEST(JobSettings, a_setting_of_the_wrong_type_is_named) {
  struct Case {
    Json file;
    std::string message;
  };
  // Type is checked before range: "500" gets the message without limits, while -1, a whole number,
  // gets the one with them. A fraction such as 2.5 is refused, not rounded, and one bad list
  // element rejects the whole list.
  std::vector<Case> cases = {
      {{{"depth", "3"}}, "Setting 'depth' must be a whole number"},
      {{{"page_limit", 2.5}}, "Setting 'page_limit' must be a whole number"},
      {{{"urls", "https://example.com"}}, "Setting 'urls' must be a list of texts"},
      {{{"exclude_domains", {"a.example", 3}}},
       "Setting 'exclude_domains' must be a list of texts"},
      {{{"custom_login", "yes"}}, "Setting 'custom_login' must be true or false"},
      {{{"keep_workers", 1}}, "Setting 'keep_workers' must be true or false"},
      {{{"idle_wait_ms", -1}}, "Setting 'idle_wait_ms' must be a whole number from 0 to 600000"},
      {{{"idle_wait_ms", "500"}}, "Setting 'idle_wait_ms' must be a whole number"},
      {{{"page_timeout", 600001}},
       "Setting 'page_timeout' must be a whole number from 1000 to 600000"},
      {{{"block_resources", {"image", "sound"}}},
       "Setting 'block_resources' must be a list of resource types: image, media, font, "
       "stylesheet"},
      {{{"block_resources", "image"}}, "Setting 'block_resources' must be a list of texts"},
      {{{"auth_url", 7}}, "Setting 'auth_url' must be a text"},
      {{{"content_selectors", {"#content"}}},
       "Setting 'content_selectors' must be a map of area names to selector lists"},
      {{{"content_selectors", {{"main", "#content"}}}},
       "Setting 'content_selectors' must be a map of area names to selector lists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.dump());
    try {
      // When this call throws, from_json is not reached for that case; either way the message must
      // be the same.
      JobSettings::merged(c.file, JobSettings{});
      // The job carries most keys, so read the file alone as well.
      JobSettings::from_json(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Pins the values themselves, so changing one of these constants has to be a deliberate edit here
// too.
TEST(JobSettings, the_fixed_numbers_of_a_job) {
  EXPECT_EQ(kPageWorkers, 4);
  EXPECT_EQ(kUploadBatchSize, 50);
  EXPECT_EQ(kUploadWorkers, 5);
  EXPECT_EQ(kPageTimeoutMs, 60000);
}
