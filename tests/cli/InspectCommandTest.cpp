/*
 * Tests the inspect command from its words to its exit status, stdout and stderr. Some tests start
 * the built program against a small local web server, others call InspectCommand inside the test
 * process with string streams, and one renders a report from a hand-made inspection. The statuses
 * expected are 0 for a finished inspection or help, 1 for a page that is refused or cannot be
 * reached, and 2 for a usage error. Stdout is kept for the report or the help text, so the failing
 * cases expect it to be empty.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/InspectCommand.h"
#include "app/InspectReport.h"
#include "html/Errors.h"
#include "html/Selector.h"
#include "support/LocalServer.h"
#include "support/ProgramRun.h"

using nlohmann::json;
using quarn::app::InspectCommand;

namespace {

// What one run left behind, whichever way it was started. The status starts at -1, which none of
// the tests expects, so an outcome that was never filled in cannot pass for a success.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Calls the command directly, so `args` starts after the word `inspect`. Both streams are captured
// apart, which lets a test compare the full text of each.
Outcome run_in_process(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.status = InspectCommand(out, err).run(args);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// Runs the built program as a user would, with `inspect` in front of `args`.
Outcome run_indexer(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"inspect"};
  words.insert(words.end(), args.begin(), args.end());
  quarn::test_support::ProgramRun run(QUARN_INDEXER_PATH, words);
  Outcome outcome;
  // Waiting comes before reading, so out and err are taken once the program has ended and hold its
  // last lines too.
  outcome.status = run.wait();
  outcome.out = run.out();
  outcome.err = run.err();
  return outcome;
}

// Call it after the run has been waited for: while the program is still working, a browser process
// is expected to exist.
void expect_no_browser_left() {
  EXPECT_TRUE(quarn::test_support::ProgramRun::no_children_left())
      << "a browser process outlived the program";
}

// One link lies outside #content and seven lie inside it. With the options of the JSON test, the
// seven each end in a different verdict or reason, so an added link changes the expected lists
// there and the count of 8 in the fallback test.
constexpr const char* kFixturePage = R"(<!DOCTYPE html>
<html><head><title>Fixture page</title></head><body>
<nav><a href="/outside-the-area">Outside</a></nav>
<div id="content">
  <a href="/docs/guide" title="The guide">Guide</a>
  <a href="https://other.example/page">Other <b>site</b></a>
  <a href="https://www.facebook.com/quarn">Facebook</a>
  <a href="#section">Section</a>
  <a href="/private/secret">Secret</a>
  <a href="https://blocked.example/x">Blocked</a>
  <a href="mailto:someone@site.example">Mail</a>
</div>
</body></html>)";

// GoogleTest builds a new fixture object for each test, so each gets its own server with these
// routes. The routes are added before the server starts, and the tests ask for URLs after that.
class InspectEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    local_.server().Get("/index.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kFixturePage, "text/html");
    });
    // A directory page behind the redirect that adds its trailing slash.
    local_.server().Get("/docs/guide", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/docs/guide/", 301);
    });
    local_.server().Get("/docs/guide/", [](const httplib::Request&, httplib::Response& res) {
      // The relative links show which base was used. Against /docs/guide/ the link `page` becomes
      // /docs/guide/page and `../intro` becomes /docs/intro; against /docs/guide, without the
      // slash, `page` would become /docs/page.
      res.set_content(
          "<html><body><div id='content'><a href='page'>Page</a> <a href='../intro'>Intro</a>"
          "</div></body></html>",
          "text/html");
    });
    local_.start();
  }

  quarn::test_support::LocalServer local_;
};

// Builds one expected entry of the "anchors" array. `normalized` and `reason` are json rather than
// strings so that nullptr can be passed and becomes a JSON null, as for "#section", which never
// gets a full URL.
json anchor(const std::string& href, const json& normalized, const std::string& verdict,
            const json& reason) {
  return {{"href", href}, {"normalized", normalized}, {"verdict", verdict}, {"reason", reason}};
}

}  // namespace

TEST_F(InspectEndToEnd, json_report_gives_each_anchor_of_the_content_area_its_verdict) {
  const std::string url = local_.url("/index.html");
  // The server's address with no path, put in front of "/docs/guide" and the like to form the full
  // URLs expected below.
  const std::string site = local_.url("");
  // The excluded domain is given partly in capitals while the page links to blocked.example, so
  // the match must not depend on case. --allow-local is needed because the test server runs on
  // this machine.
  auto outcome = run_indexer({"--allow-local", "--json", "--exclude", "/private/",
                              "--exclude-domain", "BLOCKED.example", url});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  json report = json::parse(outcome.out);

  EXPECT_EQ(report["url"], url);
  EXPECT_EQ(report["status"], 200);
  EXPECT_EQ(report["final_url"], url);
  EXPECT_EQ(report["title"], "Fixture page");
  EXPECT_EQ(report["content_areas"], json::array({"main: #content"}));
  EXPECT_EQ(report["fallback_to_body"], false);
  EXPECT_EQ(
      report["links"]["internal"],
      json::array({{{"href", site + "/docs/guide"}, {"text", "Guide"}, {"title", "The guide"}}}));
  // The text pieces are trimmed and joined with nothing between them: "Other " and "site" give
  // "Othersite". The dropped anchors appear in neither link list, just in "anchors" below.
  EXPECT_EQ(report["links"]["external"],
            json::array(
                {{{"href", "https://other.example/page"}, {"text", "Othersite"}, {"title", ""}}}));
  // Arrays compare in order, so the anchors must come in page order. The /outside-the-area link is
  // absent because it lies outside #content. An external link keeps the verdict "external" even
  // without --cross-domain; the reason then says why it would not be followed.
  EXPECT_EQ(report["anchors"],
            json::array({
                anchor("/docs/guide", site + "/docs/guide", "internal", nullptr),
                anchor("https://other.example/page", "https://other.example/page", "external",
                       "cross-domain not allowed"),
                anchor("https://www.facebook.com/quarn", "https://www.facebook.com/quarn",
                       "dropped", "social media"),
                anchor("#section", nullptr, "dropped", "in-page anchor"),
                anchor("/private/secret", site + "/private/secret", "dropped", "exclude pattern"),
                anchor("https://blocked.example/x", "https://blocked.example/x", "dropped",
                       "excluded domain"),
                anchor("mailto:someone@site.example", "mailto:someone@site.example", "dropped",
                       "no host"),
            }));
  // The log line is looked for on stderr, since stdout was parsed as one JSON document above.
  EXPECT_NE(outcome.err.find("INFO:crawler.scraper:Launching Chromium"), std::string::npos);
  expect_no_browser_left();
}

TEST_F(InspectEndToEnd, fallback_warning_goes_to_stderr_and_leaves_the_json_intact) {
  const std::string url = local_.url("/index.html");
  // The first selector line is well formed but matches nothing on the page; the second has no
  // colon and is passed over with a warning. Neither one ends the run, and with no area found the
  // body is used.
  auto outcome = run_indexer({"--allow-local", "--json", "--cross-domain", "--selector",
                              "nothing:#missing", "--selector", "no colon here", url});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  json report = json::parse(outcome.out);  // throws if anything else reached stdout
  EXPECT_EQ(report["content_areas"], json::array());
  EXPECT_EQ(report["fallback_to_body"], true);
  // The whole body counts now, the navigation link included.
  ASSERT_EQ(report["anchors"].size(), 8u);
  EXPECT_EQ(report["anchors"][0]["href"], "/outside-the-area");
  EXPECT_EQ(report["anchors"][2]["verdict"], "external");
  EXPECT_EQ(report["anchors"][2]["reason"], nullptr);
  EXPECT_NE(outcome.err.find("Warning: Invalid content selector format in line: no colon here\n"),
            std::string::npos);
  EXPECT_NE(outcome.err.find("Log: Warning: No configured content areas found for " + url +
                             ", falling back to body\n"),
            std::string::npos);
  expect_no_browser_left();
}

TEST_F(InspectEndToEnd, text_report_names_the_base_the_links_were_resolved_against) {
  // Asked for without the trailing slash, so the server's redirect comes into play and the report
  // has to show two different addresses: the one asked for and the final one.
  const std::string url = local_.url("/docs/guide");
  auto outcome = run_indexer({"--allow-local", url});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The whole text is compared, so the order of the sections, the blanks and the line ends all
  // count. The page has no title, and "Title: " is still printed with its trailing blank.
  EXPECT_EQ(outcome.out, "URL: " + url +
                             "\n"
                             "Status: 200\n"
                             "Final URL: " +
                             url +
                             "/\n"
                             "Title: \n"
                             "Links resolved against: " +
                             url +
                             "/\n"
                             "Content areas:\n"
                             "  main: #content\n"
                             "Internal links (2):\n"
                             "  " +
                             url + "/page  \"Page\"\n" + "  " + local_.url("/docs/intro") +
                             "  \"Intro\"\n"
                             "External links (0):\n"
                             "Anchors (2):\n"
                             "  internal page -> " +
                             url +
                             "/page\n"
                             "  internal ../intro -> " +
                             local_.url("/docs/intro") + "\n");
  expect_no_browser_left();
}

TEST(InspectReport, json_gives_the_base_and_null_without_one) {
  // Filled in by hand, so this test needs neither a server nor a browser and looks at the
  // rendering alone.
  quarn::app::PageInspection inspection;
  inspection.url = "https://site.example/docs/guide";
  inspection.analysis.base_url = "https://site.example/docs/guide/";
  json report = json::parse(quarn::app::InspectReport(inspection).json());
  EXPECT_EQ(report["base_url"], "https://site.example/docs/guide/");
  // An HTTP error answer is not analysed, so there is no base to show.
  inspection.http_error = true;
  // Puts the whole analysis back to its default value, which clears the base set above. The report
  // must then give null.
  inspection.analysis = {};
  report = json::parse(quarn::app::InspectReport(inspection).json());
  EXPECT_EQ(report["base_url"], nullptr);
}

TEST_F(InspectEndToEnd, http_error_answer_reports_the_status_without_links) {
  // No route matches this path, so the server answers 404. An answer with an error status still
  // counts as a finished inspection with exit 0, unlike a page that cannot be reached at all.
  const std::string url = local_.url("/missing");
  auto outcome = run_indexer({"--allow-local", "--json", url});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  json report = json::parse(outcome.out);
  EXPECT_EQ(report["status"], 404);
  EXPECT_EQ(report["final_url"], url);
  EXPECT_EQ(report["content_areas"], json::array());
  EXPECT_EQ(report["links"]["internal"], json::array());
  EXPECT_EQ(report["anchors"], json::array());
  expect_no_browser_left();
}

TEST(InspectCommandRun, unreachable_page_exits_1_with_the_error_on_stderr) {
  std::string url;
  {
    quarn::test_support::LocalServer gone;
    gone.start();
    // The address is copied out while the server still exists, because the block's end destroys
    // it.
    url = gone.url("/index.html");
  }  // nothing listens on that port any more
  auto outcome = run_indexer({"--allow-local", "--json", url});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  // Matched up to the colon and blank; the reason that follows is left open, as is whatever else
  // stands on stderr.
  EXPECT_NE(outcome.err.find("Error crawling " + url + ": "), std::string::npos) << outcome.err;
  expect_no_browser_left();
}

TEST(InspectCommandRun, usage_error_exits_2_with_usage_on_stderr) {
  // A valid flag with no URL, so parsing the words is what fails.
  auto outcome = run_indexer({"--json"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "quarn-indexer inspect: a URL is needed\n" + std::string(InspectCommand::kUsage));
}

TEST(InspectCommandRun, refuses_before_any_browser_starts) {
  // Takes the selector parser's own message for "div[" and uses it in an expected text below, so
  // the test keeps up with that wording and checks that the command passes it on behind the area's
  // name.
  std::string bad_selector_failure;
  try {
    quarn::html::Selector::parse("div[");
  } catch (const quarn::html::HtmlError& e) {
    bad_selector_failure = e.what();
  }
  const std::string usage(InspectCommand::kUsage);
  const std::string hint =
      "quarn-indexer inspect: the URL was refused; --allow-local inspects a site on this "
      "machine\n";
  // `err` is the complete stderr text, so a stray log line, such as one from a starting browser,
  // would make the case fail.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // A refused URL gives its reason and exit 1; a selector that cannot work is a usage error.
  const std::vector<Case> cases = {
      {{"http://127.0.0.1/"},
       1,
       "ERROR: Invalid URL scheme 'http' for URL: http://127.0.0.1/, Valid Schemes: [https] \n"
       "ERROR: Only https start URLs are crawled, and this one's scheme is 'http'\n" +
           hint},
      {{"127.0.0.1:8080"},
       1,
       "ERROR: Prohibited URL: https://127.0.0.1:8080\n"
       "ERROR: 127.0.0.1 is a loopback address of this machine\n" +
           hint},
      // A name that does not resolve is no site on this machine: no hint.
      {{"https://nowhere.invalid/"},
       1,
       "ERROR: Prohibited URL: https://nowhere.invalid/\n"
       "ERROR: The name 'nowhere.invalid' does not resolve to an IPv4 address\n"},
      {{"--allow-local", "https://"}, 1, "ERROR: Invalid URL structure: https://\n"},
      {{"--selector", "main:#content, div[", "--allow-local", "http://127.0.0.1/"},
       2,
       "quarn-indexer inspect: Content area 'main': " + bad_selector_failure + "\n" + usage},
      {{"--selector", "main:", "--allow-local", "http://127.0.0.1/"},
       2,
       "quarn-indexer inspect: Content area 'main' has no selector\n" + usage},
  };
  for (const auto& c : cases) {
    // Names the failing case by its last word, which is the URL in all of them; a case with empty
    // args would make back() invalid.
    SCOPED_TRACE(c.args.back());
    auto outcome = run_in_process(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
}

// Help that was asked for goes to stdout with status 0, while the same usage text after a usage
// error goes to stderr with status 2.
TEST(InspectCommandRun, help_prints_usage_on_stdout) {
  auto outcome = run_in_process({"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, std::string(InspectCommand::kUsage));
  EXPECT_EQ(outcome.err, "");
}

TEST(InspectCommandRun, robots_shows_the_rule_for_each_anchor_and_the_page_directives) {
  quarn::test_support::LocalServer local;
  local.server().Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
    // /private/open matches both rules, and the longer Allow (13 characters) has to win over the
    // shorter Disallow (9). Taking the first rule that matches would give the wrong answer.
    res.set_content("User-agent: *\nDisallow: /private/\nAllow: /private/open\n", "text/plain");
  });
  local.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
    // The header says nofollow and the page's meta tag says noindex. Each directive comes from one
    // source, so both flags in the report are true just when both sources are read.
    res.set_header("X-Robots-Tag", "nofollow");
    res.set_content(
        "<html><head><meta name='robots' content='noindex'></head><body><div id='content'>"
        "<a href='/private/x'>x</a><a href='/private/open'>o</a><a href='/free'>f</a>"
        "<a rel='nofollow' href='/later'>l</a></div></body></html>",
        "text/html");
  });
  local.start();
  auto outcome = run_in_process({"--allow-local", "--robots", "--json", local.url("/page")});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  json report = json::parse(outcome.out);
  // The page itself is "allowed" because /page matches neither rule. The two sources are also
  // reported separately, the meta values as an array and the header as a string.
  EXPECT_EQ(report["robots"], json({{"page", "allowed"},
                                    {"meta", json::array({"noindex"})},
                                    {"x_robots_tag", "nofollow"},
                                    {"noindex", true},
                                    {"nofollow", true}}));
  // Collected as pairs in page order; the value stays json so that a null can be compared with a
  // rule's text.
  std::vector<std::pair<std::string, json>> rules;
  for (const auto& anchor : report["anchors"])
    rules.emplace_back(anchor["href"], anchor["robots_txt"]);
  // A rel="nofollow" anchor is dropped before it becomes a URL, so no rule is asked.
  EXPECT_EQ(rules, (std::vector<std::pair<std::string, json>>{
                       {"/private/x", "disallowed by Disallow: /private/"},
                       {"/private/open", "allowed by Allow: /private/open"},
                       {"/free", "allowed"},
                       {"/later", nullptr}}));
  EXPECT_EQ(report["anchors"][3]["reason"], "rel=nofollow");
}
