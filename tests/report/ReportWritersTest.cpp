/*
 * Visits, failures, skip details and crawl counters go into a ReportCollector, and finish() turns
 * them into the JobReport that HtmlReport and JsonReport render. A page's failure or skip is
 * passed in before its visit, and the two carry the same URL. The other tests cover storage: how a
 * file name comes from start time and host, and how a taken name is avoided. Those touch real
 * state, a temporary folder and the XDG_DATA_HOME variable, and put it back afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/HtmlReport.h"
#include "report/JsonReport.h"
#include "report/ReportCollector.h"
#include "report/ReportFigures.h"
#include "report/ReportFiles.h"

using namespace quarn;
using namespace quarn::report;

namespace {

constexpr double kStart = 1000.0;

// Each page starts one second after the job, whatever its place in the crawl, so a visit of 9
// seconds ends at kStart + 10. The end time a test gives to finish() should lie beyond that.
scraper::PageVisit visit(const std::string& url, int depth, const std::string& referrer,
                         scraper::PageVisit::Result result, double seconds,
                         const std::string& title = "") {
  scraper::PageVisit page{url, depth, referrer, result, title};
  page.started = kStart + 1;
  page.seconds = seconds;
  return page;
}

ReportCollector collector(bool uploads = false) {
  return ReportCollector({{"Start URLs", "https://site.example/"}}, uploads, kStart,
                         "2024-05-01 14:03:22");
}

// The number in the HTML totals row `name`, or -1 when there is no such row.
int html_total(const std::string& html, const std::string& name) {
  std::smatch match;
  // The name goes in unescaped and is read as a regular expression: the dot in "robots.txt"
  // matches any character, and a label with brackets would need escaping. A number with a sign or
  // separator counts as no row.
  std::regex row("<tr><th>" + name + "</th><td class=\"n\">([0-9]+)</td></tr>");
  if (!std::regex_search(html, match, row)) return -1;
  return std::stoi(match[1].str());
}

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds 14:03:22 as local time, so a name formatted in local time reads the same in any time
// zone. tm counts years from 1900 and months from 0, which makes 4 May, and tm_isdst = -1 lets
// mktime work out whether summer time applies.
std::time_t may_day() {
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 1;
  local.tm_hour = 14;
  local.tm_min = 3;
  local.tm_sec = 22;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Holds a folder path for one test and deletes what is there both before and after, but does not
// create the folder. The process id keeps test programs running side by side apart; two instances
// alive in one process would share the path, so use one at a time.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("quarn-report-files-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

TEST(HtmlReport, escapes_every_markup_character) {
  // The order of replacement matters here: if "&" were handled after the others, the start of a
  // fresh "&lt;" would be escaped again into "&amp;lt;".
  EXPECT_EQ(HtmlReport::escape(R"(<a href="x">'&'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

TEST(HtmlReport, texts_from_pages_and_servers_show_as_text) {
  auto collect = collector(true);
  const std::string hostile = "<script>alert(1)</script>";
  collect.page_visited(
      visit("https://site.example/a?<b>", 0, "", scraper::PageVisit::Result::Recorded, 2, hostile));
  // The quote in this URL would end an href attribute and let an onmouseover handler follow, so it
  // tests escaping inside attributes as well as in text.
  collect.page_failed({"https://site.example/x\"onmouseover=\"alert(1)", std::nullopt,
                       "net::ERR_FAILED <img src=x onerror=alert(1)>", std::nullopt});
  collect.page_visited(visit("https://site.example/x\"onmouseover=\"alert(1)", 1,
                             "javascript:alert(1)", scraper::PageVisit::Result::NoRecord, 1));
  collect.upload_outcome({0, 1, 1}, upload::UploadResult{"https://site.example/a?<b>", false, 500,
                                                         "<iframe src=//evil.example>"});
  // An incremental crawl's lists hold addresses from pages too.
  collect.changes_found({{"https://site.example/new<script>x"}, {}, {}, {"javascript:alert(1)"}});
  const std::string html = HtmlReport::render(collect.finish("Completed", "", kStart + 5));
  // Shows that the change lists reached the page; otherwise the checks for absent markup could
  // pass on a report that left them out.
  EXPECT_NE(html.find("<summary>Gone: 1</summary>"), std::string::npos);

  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<iframe"), std::string::npos);
  EXPECT_EQ(html.find("\"onmouseover"), std::string::npos);
  // Only http and https addresses become links: a javascript: referrer stays text.
  EXPECT_EQ(html.find("href=\"javascript"), std::string::npos);
  EXPECT_NE(html.find("javascript:alert(1)"), std::string::npos);
  // Self-contained: nothing is loaded from elsewhere, nothing runs.
  EXPECT_EQ(html.find("src=\""), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_EQ(html.find("@import"), std::string::npos);
}

TEST(ReportCollector, failed_pages_are_grouped_by_reason_with_the_page_that_linked_them) {
  auto collect = collector();
  using Result = scraper::PageVisit::Result;
  collect.page_visited(visit("https://site.example/", 0, "", Result::Recorded, 1, "Home"));
  for (const char* path : {"/gone", "/lost"}) {
    const std::string url = std::string("https://site.example") + path;
    // The failure brings the reason and the visit brings the referrer. The report has to join the
    // two by URL to list a page under its reason with the page that linked to it.
    collect.page_failed({url, 404, std::nullopt, std::nullopt});
    collect.page_visited(visit(url, 1, "https://site.example/", Result::NoRecord, 1));
  }
  collect.page_failed({"https://site.example/boom", 503, std::nullopt, std::nullopt});
  collect.page_visited(
      visit("https://site.example/boom", 1, "https://site.example/", Result::NoRecord, 1));
  for (const char* path : {"/down1", "/down2"}) {
    const std::string url = std::string("https://down.example") + path;
    // The error text ends in the page's own URL, so it differs between the two pages. The report
    // puts "(URL)" in its place, which lets both fall under one reason.
    collect.page_failed({url, std::nullopt, "net::ERR_CONNECTION_REFUSED at " + url, std::nullopt});
    collect.page_visited(visit(url, 1, "https://site.example/", Result::NoRecord, 9));
  }
  auto json = JsonReport::to_json(collect.finish("Completed", "", kStart + 20));

  ASSERT_EQ(json["failures"].size(), 3u);
  EXPECT_EQ(json["failures"][0]["reason"], "404 Not Found");
  EXPECT_EQ(json["failures"][0]["pages"].size(), 2u);
  EXPECT_EQ(json["failures"][0]["pages"][0]["referrer"], "https://site.example/");
  EXPECT_EQ(json["failures"][1]["reason"], "Server error 503");
  EXPECT_EQ(json["failures"][2]["reason"], "Load failure: net::ERR_CONNECTION_REFUSED at (URL)");
  EXPECT_EQ(json["failures"][2]["pages"].size(), 2u);
  // The six visits split into 1 crawled, 2 not found, 1 server error and 2 load failures, which
  // agrees with the 6 ended pages in the timeline's last point.
  EXPECT_EQ(json["outcomes"]["crawled"], 1);
  EXPECT_EQ(json["outcomes"]["404"], 2);
  EXPECT_EQ(json["outcomes"]["5xx"], 1);
  EXPECT_EQ(json["outcomes"]["load failure"], 2);
  ASSERT_EQ(json["depths"].size(), 2u);
  EXPECT_EQ(json["depths"][1]["pages"]["404"], 2);
  EXPECT_EQ(json["slowest"][0]["seconds"], 9.0);
  EXPECT_EQ(json["timeline"].back()["ended"], 6);
}

TEST(ReportCollector, a_large_job_gives_a_bounded_report) {
  auto collect = collector();
  // With URL, referrer and title at about 100 KB each, 5000 uncut pages would come to some 1.5 GB;
  // the limit checked below is about 41 MB.
  const std::string huge(100000, 'x');
  for (int i = 0; i < 5000; ++i) {
    // The page number stands before the long run of x, so the URLs still differ once their ends
    // are cut off.
    collect.page_visited(visit("https://site.example/" + std::to_string(i) + huge, 1,
                               "https://site.example/" + huge, scraper::PageVisit::Result::Recorded,
                               1, huge));
  }
  const JobReport report = collect.finish("Completed", huge, kStart + 60);
  const std::string html = HtmlReport::render(report);
  const std::string json = JsonReport::render(report);
  // Every URL and text is cut: 5000 pages at a few KiB each, not at 300 KB each.
  EXPECT_LT(html.size(), 5000u * 8 * 1024);
  EXPECT_LT(json.size(), 5000u * 8 * 1024);
  EXPECT_EQ(report.pages.size(), 5000u);
}

TEST(ReportFigures, the_totals_count_a_skipped_page_under_its_reason_in_html_and_json) {
  using scraper::CrawlStats;
  struct Case {
    const char* row;
    const char* key;
    int CrawlStats::*counter;
    std::string detail;
  };
  const Case cases[] = {
      {"Non-page documents skipped", "not_pages", &CrawlStats::not_pages_skipped,
       "content type application/pdf"},
      {"Canonical pages skipped", "canonical", &CrawlStats::canonical_skipped,
       "canonical URL https://site.example/b"},
      {"Duplicate pages skipped", "duplicate_content", &CrawlStats::duplicate_content_skipped,
       "same content as a page before"},
      {"Skipped by robots.txt", "robots_txt", &CrawlStats::robots_txt_skipped, "robots.txt"},
      {"Skipped by robots meta", "robots_meta", &CrawlStats::robots_meta_skipped,
       "robots meta tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto collect = collector();
    const std::string url = "https://site.example/a";
    // A skip is passed in as a failure with neither status nor error text, just a detail in the
    // last field, and is counted under "skipped" instead of as a load failure.
    collect.page_failed({url, std::nullopt, std::nullopt, c.detail});
    collect.page_visited(
        visit(url, 1, "https://site.example/", scraper::PageVisit::Result::NoRecord, 1));
    CrawlStats stats;
    stats.total_attempted = 1;
    stats.*c.counter = 1;
    collect.crawl_counters(stats);
    const JobReport report = collect.finish("Completed", "", kStart + 5);
    const auto json = JsonReport::to_json(report);
    const std::string html = HtmlReport::render(report);

    EXPECT_EQ(json["outcomes"]["skipped"], 1);
    EXPECT_EQ(json["pages"][0]["detail"], c.detail);
    ASSERT_EQ(json["totals"]["skipped"].size(), std::size(cases));
    // The other reasons must be present and show 0. html_total gives -1 for a missing row, so an
    // absent row cannot pass as a zero.
    for (const auto& other : cases) {
      const int expected = &other == &c ? 1 : 0;
      EXPECT_EQ(json["totals"]["skipped"][other.key], expected) << other.key;
      EXPECT_EQ(html_total(html, other.row), expected) << other.row;
    }
  }
}

TEST(ReportFigures, the_skip_totals_are_every_page_the_crawl_counts_as_skipped) {
  scraper::CrawlStats stats;
  // Powers of two make a mix-up visible: the right sum is 31, while reading canonical_skipped
  // again in place of duplicate_content_skipped would give 1 + 2 + 2 + 8 + 16 = 29.
  stats.not_pages_skipped = 1;
  stats.canonical_skipped = 2;
  stats.duplicate_content_skipped = 4;
  stats.robots_txt_skipped = 8;
  stats.robots_meta_skipped = 16;
  int sum = 0;
  std::set<std::string> keys;
  for (const auto& skip : ReportFigures::skip_totals(stats)) {
    sum += skip.count;
    keys.insert(skip.key);
  }
  // Each counter once: a reason left out, or one shown twice, changes the sum.
  EXPECT_EQ(sum, stats.skipped());
  EXPECT_EQ(keys.size(), ReportFigures::skip_totals(stats).size());
}

TEST(ReportCollector, cuts_texts_at_a_character_boundary) {
  // The limit counts bytes and leaves out the ellipsis: "abcd" at 3 becomes three letters plus the
  // three bytes of the ellipsis. A text of exactly the limit stays whole.
  EXPECT_EQ(ReportCollector::bounded("abc", 3), "abc");
  EXPECT_EQ(ReportCollector::bounded("abcd", 3), "abc\xE2\x80\xA6");
  // "é" is two bytes: a cut inside it leaves it out whole.
  EXPECT_EQ(ReportCollector::bounded("a\xC3\xA9z", 2), "a\xE2\x80\xA6");
}

TEST(ReportFiles, names_a_report_by_its_start_time_and_first_host) {
  const std::time_t moment = may_day();
  struct Case {
    std::string url;
    std::string name;
  };
  // The name takes host and port from the URL and nothing else: the user part and the path, ".."
  // included, stay out, and the colon before a port becomes "-". Without a URL, "job" stands in
  // for the host.
  const Case cases[] = {
      {"https://docs.example.com/a/b", "2024-05-01_14-03-22_docs.example.com.html"},
      {"http://127.0.0.1:8080/", "2024-05-01_14-03-22_127.0.0.1-8080.html"},
      {"https://user@host.example/../x", "2024-05-01_14-03-22_host.example.html"},
      {"", "2024-05-01_14-03-22_job.html"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReportFiles::named_in("/r", moment, c.url), std::filesystem::path("/r") / c.name)
        << c.url;
  EXPECT_EQ(ReportFiles::json_beside("/r/a.html"), "/r/a.json");
  EXPECT_EQ(ReportFiles::json_beside("/r/report"), "/r/report.json");
}

TEST(ReportFiles, the_data_folder_follows_xdg_data_home) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied before the first setenv, because the pointer from getenv may not hold the old value
  // after it.
  const std::string kept = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(ReportFiles::default_directory(), "/data/home/quarn-indexer/reports");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  // A relative value is ignored and the default under HOME is used, so this check needs HOME to be
  // set.
  EXPECT_EQ(ReportFiles::default_directory(),
            std::filesystem::path(std::getenv("HOME")) / ".local/share/quarn-indexer/reports");
  // The variable belongs to the whole process, so later tests would see the change. Unset is not
  // the same as empty, hence two branches. The checks above are EXPECT because a failed ASSERT
  // would return before this point.
  if (saved) {
    ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

// Jobs started in the same second at the same host, their reports written at once: each gets
// a name of its own, its page and JSON share it, and neither file holds another job's report.
TEST(ReportFiles, reports_of_the_same_start_and_host_get_names_of_their_own_and_stay_whole) {
  TempDir dir;
  constexpr int kJobs = 6;
  std::vector<JobReport> reports;
  for (int job = 0; job < kJobs; ++job)
    reports.push_back(collector().finish("Failed", "job " + std::to_string(job), kStart + job));
  // Sized before the threads start: each thread writes its own element and the vectors do not
  // grow, so no lock is needed.
  std::vector<ReportFiles::Paths> written(kJobs);
  std::vector<std::string> failures(kJobs);
  // mktime resets the time zone on every call: asked once, before the writers start.
  const std::time_t started = may_day();
  {
    // A jthread joins when destroyed, so the end of this inner block is the point from which the
    // results may be read.
    std::vector<std::jthread> writers;
    for (int job = 0; job < kJobs; ++job) {
      writers.emplace_back([&, job] {
        // An exception that leaves a thread ends the whole process, so its text is kept for the
        // main thread to check.
        try {
          written[job] = ReportFiles::write_new(reports[job], dir.path() / "reports", started,
                                                "https://docs.example.com/a");
        } catch (const std::exception& e) {
          failures[job] = e.what();
        }
      });
    }
  }
  std::set<std::string> names;
  for (int job = 0; job < kJobs; ++job) {
    ASSERT_EQ(failures[job], "");
    const auto& paths = written[job];
    names.insert(paths.html.filename().string());
    EXPECT_EQ(paths.json, ReportFiles::json_beside(paths.html));
    EXPECT_EQ(read(paths.html), HtmlReport::render(reports[job])) << paths.html;
    EXPECT_EQ(read(paths.json), JsonReport::render(reports[job])) << paths.json;
  }
  // Which job gets which name depends on timing, so names are compared as a set: the plain stem,
  // then -2 up to -6.
  const std::string stem = "2024-05-01_14-03-22_docs.example.com";
  std::set<std::string> expected = {stem + ".html"};
  for (int copy = 2; copy <= kJobs; ++copy)
    expected.insert(stem + "-" + std::to_string(copy) + ".html");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "reports"),
                          std::filesystem::directory_iterator()),
            2 * kJobs);
}

// A report whose page was deleted still owns its name: its JSON is not replaced, and the new
// report's two files do not part.
TEST(ReportFiles, a_name_whose_json_is_there_is_not_used) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "reports";
  std::filesystem::create_directories(folder);
  const std::string stem = "2024-05-01_14-03-22_docs.example.com";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // write_new looks at the folder.
  std::ofstream(folder / (stem + ".json")) << "{\"outcome\": \"Completed\"}";
  const auto paths = ReportFiles::write_new(collector().finish("Completed", "", kStart + 1), folder,
                                            may_day(), "https://docs.example.com/");
  EXPECT_EQ(paths.html, folder / (stem + "-2.html"));
  EXPECT_EQ(paths.json, folder / (stem + "-2.json"));
  EXPECT_FALSE(std::filesystem::exists(folder / (stem + ".html")));
  EXPECT_EQ(read(folder / (stem + ".json")), "{\"outcome\": \"Completed\"}");
}

// A crawl that took pages both ways counts each way, and names every host it sent back to the
// browser with the page and what differed; a crawl in the browser only has neither.
TEST(ReportFigures, pages_taken_without_the_browser_are_counted_and_fallbacks_named) {
  scraper::CrawlStats stats;
  stats.rendered_pages = 7;
  stats.plain_pages = 30;
  stats.render_fallbacks = {
      {"site.example", "https://site.example/app", "1 link only in the browser (<b>x</b>)"}};
  auto collect = collector();
  collect.crawl_counters(stats);
  const JobReport report = collect.finish("Completed", "", kStart + 5);
  const auto json = JsonReport::to_json(report);
  const std::string html = HtmlReport::render(report);
  EXPECT_EQ(json["totals"]["rendering"]["browser"], 7);
  EXPECT_EQ(json["totals"]["rendering"]["plain"], 30);
  ASSERT_EQ(json["totals"]["rendering"]["back_in_browser"].size(), 1u);
  EXPECT_EQ(json["totals"]["rendering"]["back_in_browser"][0]["url"], "https://site.example/app");
  EXPECT_EQ(html_total(html, "Taken in the browser"), 7);
  EXPECT_EQ(html_total(html, "Taken with a plain request"), 30);
  EXPECT_NE(html.find("Hosts taken back into the browser"), std::string::npos);
  EXPECT_NE(html.find("1 link only in the browser (&lt;b&gt;x&lt;/b&gt;)"), std::string::npos);

  auto plain_collect = collector();
  // With the counters at their defaults the rendering part is left out of both outputs instead of
  // showing zeros; the -1 below stands for the missing row.
  plain_collect.crawl_counters(scraper::CrawlStats{});
  const JobReport browser_only = plain_collect.finish("Completed", "", kStart + 5);
  EXPECT_FALSE(JsonReport::to_json(browser_only)["totals"].contains("rendering"));
  EXPECT_EQ(html_total(HtmlReport::render(browser_only), "Taken in the browser"), -1);
}
