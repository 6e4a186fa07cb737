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

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("quarn-report-test-" + std::to_string(::getpid()));
    fs::create_directories(path_);
    std::ofstream(path_ / "config.json") << "{}";
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number in the HTML totals row `name`.
int html_total(const std::string& html, const std::string& name) {
  std::smatch match;
  std::regex row("<tr><th>" + name + "</th><td class=\"n\">([0-9]+)</td></tr>");
  if (!std::regex_search(html, match, row)) return -1;
  return std::stoi(match[1].str());
}

const char* const kPage = R"(<html><head><title>%TITLE%</title></head><body><div id="content">
%LINKS%</div></body></html>)";

std::string page(const std::string& title, const std::string& links) {
  std::string html = kPage;
  html.replace(html.find("%TITLE%"), 7, title);
  html.replace(html.find("%LINKS%"), 7, links);
  return html;
}

}  // namespace

// A small site with a hostile title, a broken link, a forbidden page and a page linked twice:
// the report names each failed page's first referrer, shows the title as text, and its JSON
// and HTML totals are the crawl's statistics.
TEST(JobReport, a_crawl_writes_its_report_with_referrers_escaped_titles_and_its_statistics) {
  test_support::LocalServer server;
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

  job::JobEnvironment environment;
  environment.session.config_path = dir.path() / "config.json";
  environment.session.page_timeout = 30000;
  std::optional<scraper::CrawlStats> stats;
  environment.session.on_crawl_stats = [&stats](const scraper::CrawlStats& s) { stats = s; };
  environment.report_file = dir.path() / "out" / "report.html";
  settings::JobSettings job;
  job.urls = std::vector<std::string>{server.url("/")};
  job.depth = 2;
  job.page_limit = 10;
  job.workers = 1;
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
  EXPECT_EQ(json["failures"][0]["reason"], "404 Not Found");
  EXPECT_EQ(json["failures"][0]["pages"][0]["url"], server.url("/missing"));
  EXPECT_EQ(json["failures"][0]["pages"][0]["referrer"], server.url("/"));
  EXPECT_EQ(json["failures"][1]["reason"], "403 Forbidden");
  EXPECT_EQ(json["failures"][1]["pages"][0]["referrer"], server.url("/a"));
  EXPECT_NE(html.find("<td><a href=\"" + server.url("/private") + "\"><span class=\"url\">" +
                      server.url("/private") + "</span></a></td><td><a href=\"" + server.url("/a") +
                      "\">"),
            std::string::npos);

  // The hostile title is text; the token is nowhere.
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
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
  EXPECT_EQ(progress.back().bar_value(), progress.back().bar_maximum());
}
