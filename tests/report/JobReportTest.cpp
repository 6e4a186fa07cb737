/*
 * Crawls small local sites through the job runner and checks the report it leaves as an HTML file
 * and a JSON file side by side. Each test serves a site whose counts are known beforehand, runs
 * the job on an event loop with a temporary config.json, and compares three views of one crawl:
 * the statistics caught by on_crawl_stats, the JSON and the HTML. The logger is a shared instance,
 * so its callback is replaced for the run and cleared afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "job/JobRunner.h"
#include "log/LoggerService.h"
#include "runtime/EventLoop.h"
#include "support/LocalServer.h"

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Makes a directory holding config.json and removes it with everything in it at the end. The
// process id keeps test programs running side by side apart, but within one process the path is
// the same each time, so only one may be alive at once.
class TempDir {
 public:
  explicit TempDir(const std::string& config = "{}") {
    path_ = fs::temp_directory_path() / ("quarn-report-test-" + std::to_string(::getpid()));
    fs::create_directories(path_);
    // The unnamed stream is closed at the end of this statement, so the file is complete before a
    // job reads it.
    std::ofstream(path_ / "config.json") << config;
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened gives an empty string, which the JSON parser then rejects.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number in the HTML totals row `name`.
int html_total(const std::string& html, const std::string& name) {
  // Returns -1 for a missing row, which no count can equal. The name goes into the pattern
  // unescaped, so the dot in "Skipped by robots.txt" matches any character, the dot included.
  std::smatch match;
  std::regex row("<tr><th>" + name + "</th><td class=\"n\">([0-9]+)</td></tr>");
  if (!std::regex_search(html, match, row)) return -1;
  return std::stoi(match[1].str());
}

// Both placeholders are seven characters long, the length that page() replaces.
const char* const kPage = R"(<html><head><title>%TITLE%</title></head><body><div id="content">
%LINKS%</div></body></html>)";

std::string page(const std::string& title, const std::string& links) {
  std::string html = kPage;
  // The title and the links go in unescaped, which is how a test gets a script tag into a page's
  // title.
  html.replace(html.find("%TITLE%"), 7, title);
  html.replace(html.find("%LINKS%"), 7, links);
  return html;
}

// Runs `job` to its end with the report written to `dir`/out/report.html; the crawl's final
// statistics, when it got that far.
std::optional<scraper::CrawlStats> run_job(const TempDir& dir, const settings::JobSettings& job) {
  job::JobEnvironment environment;
  environment.session.config_path = dir.path() / "config.json";
  std::optional<scraper::CrawlStats> stats;
  // Writing to a local through a reference works because the loop runs to its end inside this
  // function.
  environment.session.on_crawl_stats = [&stats](const scraper::CrawlStats& s) { stats = s; };
  environment.report_file = dir.path() / "out" / "report.html";
  LoggerService::get_instance().set_callback([](const std::string&) {});
  {
    // The block destroys the loop before the log callback is cleared, so the silent callback
    // covers the whole run.
    runtime::EventLoop loop;
    loop.run_until_complete(job::JobRunner(environment).run(loop, job, [](const std::string&) {}));
  }
  LoggerService::get_instance().set_callback({});
  return stats;
}

// The value of the HTML settings row `name`, or "(none)".
std::string html_setting(const std::string& html, const std::string& name) {
  // Matches the cell's opening tag in full, so a change of its classes shows up as "(none)". The
  // value runs to the next </td> and keeps the HTML's escapes.
  const std::string start = "<tr><th>" + name + "</th><td class=\"url lines\">";
  const auto at = html.find(start);
  if (at == std::string::npos) return "(none)";
  const auto from = at + start.size();
  return html.substr(from, html.find("</td>", from) - from);
}

std::string json_setting(const nlohmann::json& report, const std::string& name) {
  // Settings are a list of name and value pairs, so this scans for the first match. A missing name
  // gives the same "(none)" as in the HTML, which no expected value equals.
  for (const auto& setting : report["settings"])
    if (setting["name"] == name) return setting["value"];
  return "(none)";
}

}  // namespace

// A small site with a hostile title, a broken link, a forbidden page and a page linked twice:
// the report names each failed page's first referrer, shows the title as text, and its JSON
// and HTML totals are the crawl's statistics.
TEST(JobReport, a_crawl_writes_its_report_with_referrers_escaped_titles_and_its_statistics) {
  test_support::LocalServer server;
  // The start page links to /a and /missing; /a links to /missing again and to /private. The first
  // referrer of /missing is therefore the start page, and the second link to it must not add
  // another failure.
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("<script>alert(1)</script>", "<a href='/a'>a</a><a href='/missing'>m</a>"),
                    "text/html");
  });
  server.server().Get("/a", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("A", "<a href='/missing'>m</a><a href='/private'>p</a>"), "text/html");
  });
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html><body>gone</body></html>", "text/html");
  });
  server.server().Get("/private", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content("<html><body>no</body></html>", "text/html");
  });
  server.start();
  TempDir dir;

  // Set up here instead of through run_job, because this test also collects the runner's lines and
  // its progress.
  job::JobEnvironment environment;
  environment.session.config_path = dir.path() / "config.json";
  std::optional<scraper::CrawlStats> stats;
  environment.session.on_crawl_stats = [&stats](const scraper::CrawlStats& s) { stats = s; };
  environment.report_file = dir.path() / "out" / "report.html";
  settings::JobSettings job;
  job.urls = std::vector<std::string>{server.url("/")};
  // Two steps are needed to reach /private, by way of /a. The limit of ten lies above the site's
  // four pages, so it does not cut the crawl short.
  job.depth = 2;
  job.page_limit = 10;
  // One worker takes the pages one after another, so the order of the failures checked below does
  // not hang on timing.
  job.workers = 1;
  // An easily found text, so that the checks below can prove it reaches neither file.
  job.token = "secret-token-value";

  std::vector<std::string> lines;
  std::vector<job::JobProgress> progress;
  LoggerService::get_instance().set_callback([](const std::string&) {});
  {
    runtime::EventLoop loop;
    job::JobFeedback feedback;
    feedback.on_progress = [&progress](const job::JobProgress& p) { progress.push_back(p); };
    loop.run_until_complete(
        job::JobRunner(environment)
            .run(
                loop, job, [&lines](const std::string& line) { lines.push_back(line); }, feedback));
  }
  LoggerService::get_instance().set_callback({});
  server.stop();

  ASSERT_TRUE(stats);
  const fs::path html_file = dir.path() / "out" / "report.html";
  ASSERT_TRUE(fs::exists(html_file));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Report written: " + html_file.string()),
            lines.end());
  const std::string html = read(html_file);
  const auto json = nlohmann::json::parse(read(dir.path() / "out" / "report.json"));

  // The broken links, each with the page that first linked to it.
  ASSERT_EQ(json["failures"].size(), 2u) << json["failures"].dump(1);
  // Failures are grouped by reason, each group listing its own pages, so the two broken pages make
  // two groups of one.
  EXPECT_EQ(json["failures"][0]["reason"], "404 Not Found");
  EXPECT_EQ(json["failures"][0]["pages"][0]["url"], server.url("/missing"));
  EXPECT_EQ(json["failures"][0]["pages"][0]["referrer"], server.url("/"));
  EXPECT_EQ(json["failures"][1]["reason"], "403 Forbidden");
  EXPECT_EQ(json["failures"][1]["pages"][0]["referrer"], server.url("/a"));
  // Spans the end of one cell and the start of the next, so the failed page and its referrer must
  // stand side by side in one row.
  EXPECT_NE(html.find("<td><a href=\"" + server.url("/private") + "\"><span class=\"url\">" +
                      server.url("/private") + "</span></a></td><td><a href=\"" + server.url("/a") +
                      "\">"),
            std::string::npos);

  // The hostile title is text; the token is nowhere.
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // Rules out any script tag, so a report that brought a script of its own would fail here too.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("secret-token-value"), std::string::npos);
  EXPECT_EQ(json.dump().find("secret-token-value"), std::string::npos);

  // The JSON's totals are the statistics, and so are the HTML's.
  const auto& totals = json["totals"];
  EXPECT_EQ(totals["attempted"], stats->total_attempted);
  EXPECT_EQ(totals["crawled"], stats->successfully_crawled);
  EXPECT_EQ(totals["failed"], stats->failed);
  EXPECT_EQ(totals["duplicates_skipped"], stats->duplicates_skipped);
  EXPECT_EQ(totals["errors"]["404"], 1);
  EXPECT_EQ(totals["errors"]["403"], 1);
  // The start page and /a succeed while /missing and /private fail, which makes the four entries
  // expected in pages.
  EXPECT_EQ(stats->successfully_crawled, 2);
  EXPECT_EQ(html_total(html, "Total URLs attempted"), totals["attempted"]);
  EXPECT_EQ(html_total(html, "Successfully crawled"), totals["crawled"]);
  EXPECT_EQ(html_total(html, "Failed"), totals["failed"]);
  EXPECT_EQ(html_total(html, "404 Not Found"), totals["errors"]["404"]);
  EXPECT_EQ(html_total(html, "403 Forbidden"), totals["errors"]["403"]);
  EXPECT_EQ(json["outcome"], "Completed");
  EXPECT_EQ(json["outcomes"]["crawled"], 2);
  EXPECT_EQ(json["pages"].size(), 4u);

  // The last figures are the job's end.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().phase, job::JobProgress::Phase::Ended);
  EXPECT_EQ(progress.back().crawled, 2);
  EXPECT_EQ(progress.back().failed, 2);
  // The bar has to be full at the end, although the site ran out after four pages with a limit of
  // ten.
  EXPECT_EQ(progress.back().bar_value(), progress.back().bar_maximum());
}

// A job whose config.json turns options on, over a site with a page for each reason a crawl
// leaves one out: the report's settings are those the crawl ran with, and its totals count
// every skipped page under its reason, as many as its pages say were skipped.
TEST(JobReport, shows_the_options_config_json_turned_on_and_totals_every_skipped_page) {
  test_support::LocalServer server;
  // The handler keeps copies of the body and type, because requests arrive after serve has
  // returned.
  auto serve = [&server](const std::string& path, const std::string& body,
                         const std::string& type = "text/html") {
    server.server().Get(path, [body, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    });
  };
  serve("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
  // All six links are one step from the start page, so a depth of 1 reaches each. /target is not
  // among them and is found only through the canonical link of /canon.
  serve("/", page("Home",
                  "<a href='/canon'>c</a><a href='/copy-a'>a</a><a href='/copy-b'>b</a>"
                  "<a href='/doc.pdf'>d</a><a href='/private'>p</a>"
                  "<a href='/noindex'>n</a>"));
  serve("/canon", "<html><head><link rel='canonical' href='/target'></head><body></body></html>");
  serve("/target", page("Target", ""));
  // The two copies are equal byte for byte, so whichever is fetched second is the duplicate; the
  // counts do not depend on which one that is.
  serve("/copy-a", page("Copy", "the same bytes under two paths"));
  serve("/copy-b", page("Copy", "the same bytes under two paths"));
  // Linked like a page but served as application/pdf, to be counted as a document that is not a
  // page.
  serve("/doc.pdf", "%PDF-1.4\n", "application/pdf");
  serve("/private", page("Private", ""));
  serve("/noindex",
        "<html><head><meta name='robots' content='noindex'></head><body></body></html>");
  server.start();
  // The job below sets none of these options, so a "yes" in the report can only come from this
  // file. The token here differs from the job's, so the search for each shows whether either one
  // was written out.
  TempDir dir(R"({"respect_robots": true, "follow_canonical": true,
                  "skip_duplicate_content": true, "keep_workers": true, "page_timeout": 30000,
                  "exclude_domains": ["elsewhere.example"], "token": "config-token-value"})");
  settings::JobSettings job;
  job.urls = std::vector<std::string>{server.url("/")};
  job.depth = 1;
  // Well above the eight addresses the site leads to, so no page goes missing because of the
  // limit.
  job.page_limit = 20;
  job.workers = 1;
  job.token = "secret-token-value";

  const auto stats = run_job(dir, job);
  server.stop();

  ASSERT_TRUE(stats);
  const std::string html = read(dir.path() / "out" / "report.html");
  const auto json = nlohmann::json::parse(read(dir.path() / "out" / "report.json"));
  struct Setting {
    const char* name;
    const char* value;
  };
  // The options for the exact page limit and for sitemaps are not in config.json and so must read
  // "no". The time-out is compared as text, as the report writes it.
  const Setting settings[] = {
      {"Respect robots rules", "yes"},
      {"Follow canonical links", "yes"},
      {"Skip duplicate content", "yes"},
      {"Keep page workers", "yes"},
      {"Exact page limit", "no"},
      {"Use sitemaps", "no"},
      {"Excluded domains", "elsewhere.example"},
      {"Page time-out (ms)", "30000"},
  };
  for (const auto& setting : settings) {
    EXPECT_EQ(html_setting(html, setting.name), setting.value) << setting.name;
    EXPECT_EQ(json_setting(json, setting.name), setting.value) << setting.name;
  }
  for (const char* token : {"secret-token-value", "config-token-value"}) {
    EXPECT_EQ(html.find(token), std::string::npos) << token;
    EXPECT_EQ(json.dump().find(token), std::string::npos) << token;
  }

  // One page of each reason, in the crawl's counters, in both totals and in the pages.
  EXPECT_EQ(stats->skipped(), 5);
  struct Skip {
    const char* row;
    const char* key;
  };
  // Each entry pairs the HTML row with the JSON key of one counter. Checking each for 1 catches a
  // page counted under the wrong reason: that would give 0 in one place and 2 in another while the
  // sum stayed at 5.
  const Skip skips[] = {{"Non-page documents skipped", "not_pages"},
                        {"Canonical pages skipped", "canonical"},
                        {"Duplicate pages skipped", "duplicate_content"},
                        {"Skipped by robots.txt", "robots_txt"},
                        {"Skipped by robots meta", "robots_meta"}};
  for (const auto& skip : skips) {
    EXPECT_EQ(json["totals"]["skipped"][skip.key], 1) << skip.key;
    EXPECT_EQ(html_total(html, skip.row), 1) << skip.row;
  }
  EXPECT_EQ(json["outcomes"]["skipped"], stats->skipped());
  EXPECT_EQ(json["outcomes"]["crawled"], stats->successfully_crawled);
  // The start page, its six links and /target make eight. Taking away the five skipped leaves the
  // start page, /target and one of the two copies.
  EXPECT_EQ(json["totals"]["attempted"], 8);
}
