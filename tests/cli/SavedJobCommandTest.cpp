#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CrawlArguments.h"
#include "app/CrawlCommand.h"
#include "app/JobsCommand.h"
#include "app/UsageError.h"
#include "job/JobStore.h"
#include "support/LocalServer.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

using namespace quarn;
using quarn::app::CrawlArguments;
using quarn::app::CrawlCommand;
using quarn::test_support::ProgramRun;

namespace {

// A job with every field of the window's form and every crawl option set.
job::SavedJob full_job() {
  job::SavedJob saved;
  saved.name = "docs";
  saved.form.url_text = "https://docs.example.com/\nhttps://blog.example.com/\n";
  saved.form.exclude_text = "/archive/\n";
  saved.form.content_selector_text = "main: #content, div.body\n";
  saved.form.depth = 3;
  saved.form.page_limit = 500;
  saved.form.workers = 6;
  saved.form.custom_login = true;
  saved.form.allow_cross_domain = true;
  saved.form.options.respect_robots = true;
  saved.form.options.use_sitemaps = true;
  saved.form.options.exact_page_limit = true;
  saved.form.options.idle_wait_ms = 500;
  saved.form.options.block_resources = std::vector<std::string>{"image"};
  return saved;
}

// The records' URLs of a crawl run with --json.
std::multiset<std::string> record_urls(const std::string& out) {
  std::multiset<std::string> urls;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto record = nlohmann::json::parse(line);
    if (record.contains("metadata")) urls.insert(record["url"].get<std::string>());
  }
  return urls;
}

// Serves pages that link to two more pages each, without end.
void serve_endless_pages(test_support::LocalServer& site) {
  site.server().Get(R"(/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    res.set_content("<html><head><title>P" + std::to_string(n) + "</title></head><body>" +
                        "<div id='content'><a href='/p/" + std::to_string(n * 2 + 1) +
                        "'>a</a><a href='/p/" + std::to_string(n * 2 + 2) + "'>b</a></div>" +
                        "</body></html>",
                    "text/html");
  });
  site.start();
}

// The names of the files in `folder` with `extension`, sorted.
std::set<std::string> files_in(const std::filesystem::path& folder, const std::string& extension) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == extension) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

// A saved job read as the command's options gives the form the window's fields would: the
// same job, through the same assembler. The window's rule (sign in at the first start URL) and
// a job that names its sign-in page alike.
TEST(SavedJobCommand, a_saved_job_gives_the_form_it_was_saved_from) {
  job::SavedJob window = full_job();
  job::SavedJob given = full_job();
  given.form.sign_in_page = job::SignInPage::Given;
  given.form.auth_url = "https://docs.example.com/login";
  given.form.discovery_mode = false;
  given.form.collection_namespace_id = "ns-1";
  given.form.collection_display_name = "Docs";
  for (const auto& saved : {window, given}) {
    const CrawlArguments arguments = CrawlArguments::parse({}, CrawlCommand::arguments_of(saved));
    EXPECT_EQ(CrawlCommand::form_of(arguments, std::nullopt), saved.form);
  }
}

// A saved job's crawl state is named after the job; a job file whose own name would lead out
// of the state folder keeps none, so an incremental job needs a state given.
TEST(SavedJobCommand, only_a_name_fit_for_a_file_names_the_jobs_crawl_state) {
  job::SavedJob saved = full_job();
  saved.form.options.incremental = true;
  EXPECT_EQ(CrawlCommand::arguments_of(saved).job_name, saved.name);
  for (const char* name : {"../../etc/cron.d/x", "a/b", ".hidden"}) {
    SCOPED_TRACE(name);
    saved.name = name;
    EXPECT_FALSE(CrawlCommand::arguments_of(saved).job_name);
    EXPECT_THROW(CrawlArguments::parse({}, CrawlCommand::arguments_of(saved)),
                 quarn::app::UsageError);
    EXPECT_NO_THROW(
        CrawlArguments::parse({"--state", "/tmp/x.sqlite"}, CrawlCommand::arguments_of(saved)));
  }
}

TEST(SavedJobCommand, options_given_beside_a_saved_job_override_it) {
  const CrawlArguments arguments =
      CrawlArguments::parse({"--limit", "9", "--exclude", "/x", "--exclude", "/y", "--auth-url",
                             "https://docs.example.com/in", "https://other.example/"},
                            CrawlCommand::arguments_of(full_job()));
  EXPECT_EQ(arguments.limit, 9);
  EXPECT_EQ(arguments.exclude_patterns, (std::vector<std::string>{"/x", "/y"}));
  EXPECT_EQ(arguments.urls, std::vector<std::string>{"https://other.example/"});
  EXPECT_FALSE(arguments.sign_in_at_first_url);
  // What was not given stays the job's.
  EXPECT_EQ(arguments.depth, 3);
  EXPECT_EQ(arguments.selector_lines, std::vector<std::string>{"main: #content, div.body"});
  EXPECT_EQ(arguments.options.respect_robots, true);
}

// From a terminal: the saved jobs are listed and shown, and a saved job crawls what the same
// job given by flags crawls, the flags beside it overriding it. A name that is no saved job
// and a bad job file are usage errors that say why.
TEST(SavedJobCommand, a_saved_job_runs_from_the_terminal_as_its_flags_would) {
  test_support::LocalServer site;
  serve_endless_pages(site);
  test_support::TempFolder home;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  job::SavedJob saved;
  saved.name = "local site";
  saved.form.url_text = site.url("/p/0");
  saved.form.depth = 1;
  saved.form.page_limit = 3;
  saved.form.sign_in_page = job::SignInPage::Given;  // no sign-in
  saved.allow_local = true;
  job::JobStore(home.path() / "quarn-indexer" / "jobs").save(saved);

  ProgramRun listed(QUARN_INDEXER_PATH, {"jobs"});
  EXPECT_EQ(listed.wait(), 0) << listed.err();
  EXPECT_EQ(listed.out(), "local site\n");
  ProgramRun shown(QUARN_INDEXER_PATH, {"jobs", "show", "local site"});
  EXPECT_EQ(shown.wait(), 0) << shown.err();
  EXPECT_EQ(nlohmann::json::parse(shown.out())["page_limit"], 3);

  ProgramRun by_job(QUARN_INDEXER_PATH, {"crawl", "--job", "local site", "--json"});
  ProgramRun by_flags(QUARN_INDEXER_PATH, {"crawl", "--allow-local", "--json", "--depth", "1",
                                           "--limit", "3", site.url("/p/0")});
  EXPECT_EQ(by_job.wait(), CrawlCommand::kCompleted) << by_job.err();
  EXPECT_EQ(by_flags.wait(), CrawlCommand::kCompleted) << by_flags.err();
  EXPECT_EQ(record_urls(by_job.out()).size(), 3u);
  EXPECT_EQ(record_urls(by_job.out()), record_urls(by_flags.out()));

  ProgramRun smaller(QUARN_INDEXER_PATH, {"crawl", "--job=local site", "--json", "--limit", "1"});
  EXPECT_EQ(smaller.wait(), CrawlCommand::kCompleted) << smaller.err();
  EXPECT_EQ(record_urls(smaller.out()), std::multiset<std::string>{site.url("/p/0")});

  ProgramRun missing(QUARN_INDEXER_PATH, {"crawl", "--job", "nothing"});
  EXPECT_EQ(missing.wait(), CrawlCommand::kUsageError);
  EXPECT_NE(missing.err().find("No saved job is called 'nothing'"), std::string::npos)
      << missing.err();
  const auto bad_file = home.path() / "bad.json";
  std::ofstream(bad_file) << "{\"depth\": 99}";
  ProgramRun bad(QUARN_INDEXER_PATH, {"crawl", "--job", bad_file.string()});
  EXPECT_EQ(bad.wait(), CrawlCommand::kUsageError);
  EXPECT_NE(bad.err().find(bad_file.string() + ", line 1: Setting 'depth'"), std::string::npos)
      << bad.err();
  EXPECT_TRUE(ProgramRun::no_children_left());
}

// Whatever keeps a job file from being read, the job never starts and the status is 2, which
// tells a scheduler that running it again cannot help.
TEST(SavedJobCommand, a_job_file_that_does_not_read_is_a_usage_error) {
  test_support::TempFolder folder;
  struct Case {
    const char* file;
    const char* text;  // null: the file is not made
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing.json", nullptr, ": cannot be read"},
      {"folder.json", nullptr, ": is a folder, not a job file"},
      {"text.json", "depth: 2", ": [json.exception.parse_error.101]"},
      {"list.json", "[]", ": A job file must hold a JSON object"},
      {"unknown.json", "{\n\"pages\": 3}", ", line 2: Unknown setting 'pages'"},
      {"range.json", "{\"workers\": 40}", ", line 1: Setting 'workers' must be a whole number"},
  };
  std::filesystem::create_directory(folder.path() / "folder.json");
  for (const auto& c : cases) {
    const auto file = folder.path() / c.file;
    if (c.text) std::ofstream(file) << c.text;
    std::ostringstream out, err;
    EXPECT_EQ(CrawlCommand(out, err).run({"--job", file.string()}), CrawlCommand::kUsageError)
        << c.file;
    EXPECT_EQ(out.str(), "") << c.file;
    EXPECT_EQ(err.str().rfind("quarn-indexer crawl: " + file.string() + c.message, 0), 0u)
        << err.str();
  }
}

// A scheduler runs a saved job again and again with a report folder, and ends a run that takes
// too long with SIGTERM: every run leaves a report of its own in the folder, the ended one too
// (it stops as the Stop button stops a job, its browser closed), and that one's status is 143.
TEST(SavedJobCommand, a_job_ended_by_sigterm_keeps_its_report_and_exits_with_143) {
  test_support::LocalServer site;
  serve_endless_pages(site);
  test_support::TempFolder home;
  const auto job_file = home.path() / "endless.json";
  std::ofstream(job_file) << nlohmann::json{{"urls", nlohmann::json::array({site.url("/p/0")})},
                                            {"depth", 10},
                                            {"page_limit", 5000},
                                            {"auth_url", ""},
                                            {"allow_local", true}};
  const std::string reports = (home.path() / "reports").string() + "/";

  ProgramRun short_run(QUARN_INDEXER_PATH,
                       {"crawl", "--job", job_file.string(), "--limit", "1", "--report", reports});
  EXPECT_EQ(short_run.wait(), CrawlCommand::kCompleted) << short_run.err();

  ProgramRun long_run(QUARN_INDEXER_PATH,
                      {"crawl", "--job", job_file.string(), "--report", reports});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (long_run.out().find("Successfully crawled") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  long_run.signal(SIGTERM);
  EXPECT_EQ(long_run.wait(), CrawlCommand::kTerminated) << long_run.err();
  const std::string out = long_run.out();
  EXPECT_NE(out.find("\n    Crawl completed in "), std::string::npos) << out;
  EXPECT_NE(out.find("\nReport written: " + reports), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 47), "Operation cancelled\nIndexing process completed\n");

  const auto pages = files_in(reports, ".html");
  EXPECT_EQ(pages.size(), 2u);
  for (const auto& page : pages)
    EXPECT_EQ(files_in(reports, ".json").count(page.substr(0, page.size() - 5) + ".json"), 1u)
        << page;
  EXPECT_TRUE(ProgramRun::no_children_left()) << "a browser process outlived the program";
}
