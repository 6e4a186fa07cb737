// Takes a real documentation tree with and without the browser: the built program crawls it,
// served on 127.0.0.1 by Python's http.server, once with --render always (every page in the
// browser) and once with --render auto (pages fetched plainly once a host's first pages read
// alike both ways), and prints each run's rate next to the browser driver's floor over the
// browser run's URLs, how many pages auto took without the browser, whether both runs recorded
// the same URLs, and how many pages have other links in one than in the other (want 0).
//
// Then a small site whose content and links are written by script, crawled both ways: every
// page must stay in the browser and give the same records.
//
// The Python documentation has no element with id "content" (the default content area), and
// its scripts add marks to its sidebar, so the job names its content area (div.body), as a
// person indexing it would. A crawl that its page limit cuts short reaches the pages whose
// links came first, and which come first depends on the order the pages end in: the runs may
// reach a few different pages (they are listed). A limit above the tree's size gives one set.
//
//   build/bench/scraper/render_bench [root=/usr/share/doc/python3.11/html] [limit=500]
//                                    [depth=3] [workers=4] [selector=main:div.body]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DriverFloor.h"
#include "support/TempFolder.h"

using namespace quarn;
namespace fs = std::filesystem;

namespace {

struct Record {
  std::string title;
  std::set<std::string> internal, external;
  bool rendered = true;
};

struct Run {
  std::map<std::string, Record> records;
  double seconds = 0;  // the whole program, browser start included
  int plain = 0;
  std::string fallback;  // the line that put a host back in the browser, if any
};

std::set<std::string> hrefs(const nlohmann::json& links) {
  std::set<std::string> found;
  for (const auto& link : links) found.insert(link["href"].get<std::string>());
  return found;
}

Run crawl(const std::string& start, const std::string& render, int limit, int depth, int workers,
          const std::string& selector) {
  std::vector<std::string> args = {"crawl",          "--allow-local",
                                   "--render",       render,
                                   "--keep-workers", "--json",
                                   "--limit",        std::to_string(limit),
                                   "--depth",        std::to_string(depth),
                                   "--workers",      std::to_string(workers)};
  if (!selector.empty()) {
    args.push_back("--selector");
    args.push_back(selector);
  }
  args.push_back(start);
  const bench::TimedRun program = bench::run_timed(QUARN_INDEXER_PATH, args);
  Run run;
  run.seconds = program.seconds;
  std::istringstream lines(program.out);
  for (std::string line; std::getline(lines, line);) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object() || !json.contains("metadata")) continue;
    Record record;
    record.title = json["metadata"]["title"].get<std::string>();
    record.internal = hrefs(json["links"]["internal"]);
    record.external = hrefs(json["links"]["external"]);
    record.rendered = json.value("rendered", true);
    run.plain += !record.rendered;
    run.records[json["url"].get<std::string>()] = std::move(record);
  }
  std::istringstream err(program.err);
  for (std::string line; std::getline(err, line);)
    if (line.rfind("Taking every page of", 0) == 0) run.fallback = line;
  return run;
}

// Pages both runs recorded whose links or title differ.
int differing_pages(const Run& a, const Run& b, bool show) {
  int differing = 0;
  for (const auto& [url, record] : a.records) {
    auto other = b.records.find(url);
    if (other == b.records.end()) continue;
    const Record& second = other->second;
    if (record.internal == second.internal && record.external == second.external &&
        record.title == second.title)
      continue;
    if (show && differing < 5) std::printf("  links or title differ: %s\n", url.c_str());
    ++differing;
  }
  return differing;
}

std::set<std::string> urls_of(const Run& run) {
  std::set<std::string> urls;
  for (const auto& [url, record] : run.records) urls.insert(url);
  return urls;
}

void print_run(const char* name, const Run& run, double floor) {
  const double rate = run.records.size() / std::max(run.seconds, 1e-9);
  std::printf("%-16s %6zu %8.2f %8.2f %8.2f %7d %7.2f\n", name, run.records.size(), run.seconds,
              rate, floor, run.plain, rate / std::max(floor, 1e-9));
}

// A site of `pages` pages whose text and links a script writes into an empty #content.
void write_script_site(const fs::path& root, int pages) {
  fs::create_directories(root);
  for (int i = 0; i < pages; ++i) {
    std::string links;
    for (int k = 1; k <= 3; ++k)
      links += "<a href=\"/p" + std::to_string((i + k) % pages) + ".html\">page " +
               std::to_string((i + k) % pages) + "</a> ";
    std::ofstream(root / ("p" + std::to_string(i) + ".html"))
        << "<!doctype html><html><head><title>Script page " << i
        << "</title></head><body><div id=\"content\"></div><script>"
        << "document.getElementById('content').innerHTML = '<p>Written by script " << i << "</p>"
        << links << "';</script></body></html>\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = argc > 1 ? argv[1] : "/usr/share/doc/python3.11/html";
  const int limit = argc > 2 ? std::atoi(argv[2]) : 500;
  const int depth = argc > 3 ? std::atoi(argv[3]) : 3;
  const int workers = argc > 4 ? std::atoi(argv[4]) : 4;
  const std::string selector = argc > 5 ? argv[5] : "main:div.body";
  if (!fs::exists(fs::path(source) / "index.html")) {
    std::fprintf(stderr,
                 "render_bench: no index.html under %s (scripts/bench-docs.sh installs "
                 "python3.11-doc)\n",
                 source.c_str());
    return 2;
  }
  std::unique_ptr<test_support::ProgramRun> docs_server;
  const int port = bench::serve_folder(source, docs_server);
  if (port == 0) return 1;
  const std::string start = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
  Run browser_run = crawl(start, "always", limit, depth, workers, selector);
  Run auto_run = crawl(start, "auto", limit, depth, workers, selector);
  const double floor = bench::driver_floor(urls_of(browser_run), workers);

  std::printf("tree %s: limit %d, depth %d, %d workers, workers kept, --selector %s\n",
              source.c_str(), limit, depth, workers, selector.c_str());
  std::printf("%-16s %6s %8s %8s %8s %7s %7s\n", "", "pages", "seconds", "pages/s", "floor/s",
              "plain", "x floor");
  print_run("--render always", browser_run, floor);
  print_run("--render auto", auto_run, floor);
  if (!auto_run.fallback.empty()) std::printf("  %s\n", auto_run.fallback.c_str());
  const auto browser_urls = urls_of(browser_run);
  const auto auto_urls = urls_of(auto_run);
  int shown = 0;
  for (const auto& url : browser_urls)
    if (!auto_urls.count(url) && shown++ < 5) std::printf("  only with always: %s\n", url.c_str());
  for (const auto& url : auto_urls)
    if (!browser_urls.count(url) && shown++ < 10)
      std::printf("  only with auto: %s\n", url.c_str());
  std::printf("same record URLs: %s; pages in both whose links or title differ: %d\n",
              browser_urls == auto_urls ? "yes" : "no",
              differing_pages(browser_run, auto_run, true));
  docs_server.reset();

  test_support::TempFolder folder;
  write_script_site(folder.path() / "site", 30);
  std::unique_ptr<test_support::ProgramRun> script_server;
  const int script_port = bench::serve_folder(folder.path() / "site", script_server);
  if (script_port == 0) return 1;
  const std::string script_start = "http://127.0.0.1:" + std::to_string(script_port) + "/p0.html";
  Run script_browser = crawl(script_start, "always", 100, 10, workers, "");
  Run script_auto = crawl(script_start, "auto", 100, 10, workers, "");
  std::printf("script-built site: %zu pages always, %zu auto, %d taken plainly; same records: %s\n",
              script_browser.records.size(), script_auto.records.size(), script_auto.plain,
              urls_of(script_browser) == urls_of(script_auto) &&
                      differing_pages(script_browser, script_auto, true) == 0
                  ? "yes"
                  : "no");
  std::printf(
      "seconds: the whole program (browser start included); floor/s: the driver alone over the "
      "always run's URLs\n");
  return 0;
}
