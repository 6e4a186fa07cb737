/*
 * Runs the built program several times with one crawl state file and checks how each run judges
 * the pages against the run before. A local site that changes between two visits supplies new,
 * changed, unchanged and vanished pages, and a local service takes the uploads. The order of the
 * runs matters, since each leaves the state that the next one reads. A second test begins with a
 * state file that is not a database and follows it through refusal, reset and reuse.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/CrawlCommand.h"
#include "support/DevServerRun.h"
#include "support/LocalServer.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

using quarn::app::CrawlCommand;
using quarn::test_support::DevServerRun;
using quarn::test_support::ProgramRun;
using quarn::test_support::TempFolder;

namespace {

// The links go inside the content element, so a page whose links differ also differs in its
// content.
std::string page(const std::string& title, const std::string& links = "") {
  return "<html><head><title>" + title + "</title></head><body><div id='content'><p>" + title +
         "</p>" + links + "</div></body></html>";
}

// A site as it is on two visits. Its start page links to every other page: on the first visit
// to /removed, on the second to /new instead. /etag and /dated answer conditional requests (by
// ETag, by date); /stubborn ignores them and sends the same bytes every time.
class ChangingSite {
 public:
  ChangingSite() {
    auto& s = server_.server();
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      std::string links = "<a href='/etag'>e</a><a href='/dated'>d</a><a href='/stubborn'>s</a>";
      // This one link makes the start page count as changed on the second visit, and it takes
      // /removed out of the crawl's reach.
      links += second_visit_ ? "<a href='/new'>n</a>" : "<a href='/removed'>r</a>";
      res.set_content(page("Start", links), "text/html");
    });
    s.Get("/etag", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("ETag", "\"e1\"");
      // The tag has to come back exactly as it was sent, quotes included; the 304 then carries no
      // page.
      if (req.get_header_value("If-None-Match") == "\"e1\"") {
        res.status = 304;
        return;
      }
      res.set_content(page("Tagged"), "text/html");
    });
    s.Get("/dated", [](const httplib::Request& req, httplib::Response& res) {
      const std::string date = "Tue, 15 Dec 2026 10:00:00 GMT";
      res.set_header("Last-Modified", date);
      if (req.get_header_value("If-Modified-Since") == date) {
        res.status = 304;
        return;
      }
      res.set_content(page("Dated"), "text/html");
    });
    s.Get("/stubborn", [](const httplib::Request&, httplib::Response& res) {
      // The tag is the same in every answer despite its wording, and the request's headers are not
      // looked at. Only the page itself can show that nothing changed.
      res.set_header("ETag", "\"always-new\"");
      res.set_content(page("Stubborn"), "text/html");
    });
    s.Get("/removed", [this](const httplib::Request&, httplib::Response& res) {
      if (second_visit_) res.status = 404;
      res.set_content(page("Removed"), "text/html");
    });
    s.Get("/new", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("New"), "text/html");
    });
    server_.start();
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  void change() { second_visit_ = true; }

 private:
  // Atomic because the test sets it while the server's handlers may read it on another thread. It
  // is declared before the server and so outlives it, which the handlers that use it need.
  std::atomic<bool> second_visit_{false};
  quarn::test_support::LocalServer server_;
};

std::vector<nlohmann::json> json_lines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  // Lines that do not begin with a brace are passed over, so only the records are parsed.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.front() == '{') lines.push_back(nlohmann::json::parse(line));
  return lines;
}

}  // namespace

TEST(IncrementalCrawl, a_second_run_uploads_only_what_changed_and_names_what_is_gone) {
  ChangingSite site;
  TempFolder folder;
  DevServerRun service(QUARN_DEVSERVER_PATH, folder.path() / "service", "secret-token");
  ::setenv("QUARN_TOKEN", "secret-token", 1);
  const std::string state = (folder.path() / "job.sqlite").string();
  const auto report = folder.path() / "report.html";
  // Both visits use the same command line and state file, so a difference between their results
  // comes from the site or the state.
  auto crawl = [&] {
    ProgramRun run(QUARN_INDEXER_PATH,
                   {"crawl", "--allow-local", "--upload", "--collection", "ns-eng-001",
                    "--incremental", "--state", state, "--depth", "1", "--limit", "10", "--report",
                    report.string(), site.url("/")});
    EXPECT_EQ(run.wait(), CrawlCommand::kCompleted) << run.out() << run.err();
    return run.out();
  };

  const std::string first = crawl();
  // The five are the start page, /etag, /dated, /stubborn and /removed; with an empty state all of
  // them are new and all are uploaded.
  EXPECT_NE(first.find("New pages: 5\nChanged pages: 0\nUnchanged pages: 0\nGone pages: 0\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("- Total attempted: 5\n- Successful: 5\n"), std::string::npos) << first;

  site.change();
  const std::string second = crawl();
  ::unsetenv("QUARN_TOKEN");
  // /new is new, the start page changed, /etag, /dated and /stubborn are unchanged, and /removed
  // is gone. Only the first two are uploaded, hence 2 attempts.
  EXPECT_NE(second.find("New pages: 1\nChanged pages: 1\nUnchanged pages: 3\nGone pages: 1\n"),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("- Total attempted: 2\n- Successful: 2\n"), std::string::npos) << second;
  EXPECT_NE(second.find("the service has no removal"), std::string::npos);
  // The report lists them.
  std::ifstream report_json(folder.path() / "report.json");
  // The JSON report lies beside the HTML one named on the command line, under the same name with
  // another extension.
  const auto changes = nlohmann::json::parse(report_json)["changes"];
  EXPECT_EQ(changes["new"], nlohmann::json::array({site.url("/new")}));
  EXPECT_EQ(changes["changed"], nlohmann::json::array({site.url("/")}));
  EXPECT_EQ(changes["unchanged"].size(), 3u);
  EXPECT_EQ(changes["gone"], nlohmann::json::array({site.url("/removed")}));

  service.stop();
  EXPECT_TRUE(ProgramRun::no_children_left()) << "a browser process outlived the program";
}

TEST(IncrementalCrawl, a_state_file_that_cannot_be_used_is_named_and_never_replaced) {
  ChangingSite site;
  TempFolder folder;
  const auto state = folder.path() / "job.sqlite";
  { std::ofstream(state) << "not a database, but somebody's file"; }
  ProgramRun run(QUARN_INDEXER_PATH, {"crawl", "--allow-local", "--incremental", "--state",
                                      state.string(), "--depth", "0", site.url("/")});
  EXPECT_EQ(run.wait(), CrawlCommand::kFailed) << run.out() << run.err();
  EXPECT_NE(run.err().find("The crawl state file " + state.string()), std::string::npos)
      << run.err();
  EXPECT_EQ(run.out().find("Crawl completed"), std::string::npos) << "the crawl ran";

  // The same command succeeds once --state-reset is added. Depth 0 keeps it to the start page,
  // which is new to the fresh state.
  ProgramRun reset(QUARN_INDEXER_PATH,
                   {"crawl", "--allow-local", "--incremental", "--state", state.string(),
                    "--state-reset", "--depth", "0", site.url("/")});
  EXPECT_EQ(reset.wait(), CrawlCommand::kCompleted) << reset.err();
  EXPECT_NE(reset.out().find("New pages: 1\n"), std::string::npos) << reset.out();

  // Discovery runs judge against the last discovery run.
  ProgramRun again(QUARN_INDEXER_PATH, {"crawl", "--allow-local", "--json", "--incremental",
                                        "--state", state.string(), "--depth", "0", site.url("/")});
  EXPECT_EQ(again.wait(), CrawlCommand::kCompleted) << again.err();
  // The site was not changed, so the record says just that. Comparing parsed objects makes the
  // order of the fields irrelevant.
  EXPECT_EQ(json_lines(again.out()),
            std::vector<nlohmann::json>({{{"url", site.url("/")}, {"unchanged", true}}}));
  EXPECT_TRUE(ProgramRun::no_children_left());
}
