// Re-indexes a real documentation tree with the crawl state: the built program crawls a copy of
// the tree, served on 127.0.0.1 by Python's http.server (which answers If-Modified-Since with
// 304), three times with --incremental and --upload to a local quarn-devserver, and prints each
// run's rate, uploads and changes next to the browser driver's floor over the first run's URLs.
//
//   1. first run: every page is new and uploaded;
//   2. second run, nothing changed: every page unchanged, nothing uploaded, the same URLs;
//   3. one page edited in between: exactly that page changed and uploaded.
//
// A crawl that its page limit cuts short reaches the pages whose links came first, and which
// come first depends on the order the pages end in: with the default limit the runs may reach a
// few different pages (they are listed). A limit above the tree's size (5000) gives one set.
//
//   build/bench/scraper/incremental_bench [root=/usr/share/doc/python3.11/html] [limit=500]
//                                         [depth=3] [workers=4]

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DriverFloor.h"
#include "browser/BrowserLayer.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Queue.h"
#include "runtime/Task.h"
#include "support/DevServerRun.h"
#include "support/ProgramRun.h"
#include "support/RawExchange.h"
#include "support/TempFolder.h"

using namespace quarn;
using runtime::Awaitable;
namespace fs = std::filesystem;

namespace {

struct Run {
  std::set<std::string> urls;  // every page the run reached with a record or as unchanged
  int unchanged_lines = 0;
  double seconds = 0;  // the whole program, browser start included
  std::string new_pages, changed, unchanged, gone, uploads;
  std::vector<std::string> changed_urls;
};

std::string line_value(const std::string& out, const std::string& label) {
  std::smatch found;
  if (std::regex_search(out, found, std::regex("(^|\\n)\\s*-?\\s*" + label + ": ([0-9]+)")))
    return found[2];
  return "?";
}

Run crawl(const std::string& start, const std::string& state, const std::string& report, int limit,
          int depth, int workers) {
  const bench::TimedRun program = bench::run_timed(
      QUARN_INDEXER_PATH, {"crawl", "--allow-local", "--upload", "--collection", "ns-eng-001",
                           "--incremental", "--state", state, "--keep-workers", "--json",
                           "--report", report, "--limit", std::to_string(limit), "--depth",
                           std::to_string(depth), "--workers", std::to_string(workers), start});
  Run run;
  run.seconds = program.seconds;
  std::istringstream lines(program.out);
  for (std::string line; std::getline(lines, line);) {
    auto record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object() || !(record.contains("metadata") || record.contains("unchanged")))
      continue;
    run.urls.insert(record["url"].get<std::string>());
    run.unchanged_lines += record.contains("unchanged");
  }
  const std::string err = program.err;
  run.new_pages = line_value(err, "New pages");
  run.changed = line_value(err, "Changed pages");
  run.unchanged = line_value(err, "Unchanged pages");
  run.gone = line_value(err, "Gone pages");
  run.uploads = line_value(err, "Successful");
  std::ifstream report_json(fs::path(report).replace_extension(".json"));
  auto parsed = nlohmann::json::parse(report_json, nullptr, false);
  if (parsed.is_object() && parsed.contains("changes"))
    run.changed_urls = parsed["changes"]["changed"].get<std::vector<std::string>>();
  return run;
}

void print_run(const char* name, const Run& run, double floor) {
  const double rate = run.urls.size() / std::max(run.seconds, 1e-9);
  std::printf("%-22s %6zu %8.2f %8.2f %8.2f %7s %7s %7s %9s %5s %7.2f\n", name, run.urls.size(),
              run.seconds, rate, floor, run.new_pages.c_str(), run.changed.c_str(),
              run.unchanged.c_str(), run.gone.c_str(), run.uploads.c_str(),
              rate / std::max(floor, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = argc > 1 ? argv[1] : "/usr/share/doc/python3.11/html";
  const int limit = argc > 2 ? std::atoi(argv[2]) : 500;
  const int depth = argc > 3 ? std::atoi(argv[3]) : 3;
  const int workers = argc > 4 ? std::atoi(argv[4]) : 4;
  if (!fs::exists(fs::path(source) / "index.html")) {
    std::fprintf(stderr,
                 "incremental_bench: no index.html under %s (scripts/bench-docs.sh "
                 "installs python3.11-doc)\n",
                 source.c_str());
    return 2;
  }
  // A copy, so that one page can be edited between runs; Debian's symbolic links (to shared
  // scripts and style sheets) become the files they name, and a dangling one is left out.
  test_support::TempFolder folder;
  const fs::path root = folder.path() / "html";
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    const fs::path target = root / entry.path().lexically_relative(source);
    std::error_code missing;
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else if (fs::exists(entry.path(), missing)) {
      fs::create_directories(target.parent_path());
      fs::copy_file(entry.path(), target);  // follows a link
    }
  }

  std::unique_ptr<test_support::ProgramRun> server;
  const int port = bench::serve_folder(root.string(), server);
  if (port == 0) return 1;
  test_support::DevServerRun service(QUARN_DEVSERVER_PATH, folder.path() / "service", "bench");
  ::setenv("QUARN_TOKEN", "bench", 1);
  const std::string start = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
  const std::string state = (folder.path() / "state.sqlite").string();
  const std::string report = (folder.path() / "report.html").string();

  Run first = crawl(start, state, report, limit, depth, workers);
  Run second = crawl(start, state, report, limit, depth, workers);
  // One page edited: a page the crawl reached other than the start page.
  std::string edited;
  for (const auto& url : first.urls) {
    const std::string path = url.substr(start.size() - std::string("index.html").size());
    if (path == "index.html" || path.find('#') != std::string::npos ||
        path.find('?') != std::string::npos || !fs::is_regular_file(root / path))
      continue;
    std::ofstream(root / path, std::ios::app) << "\n<!-- edited -->\n";
    edited = url;
    break;
  }
  Run third = crawl(start, state, report, limit, depth, workers);
  const double floor = bench::driver_floor(first.urls, workers);
  service.stop();

  std::printf("tree %s: limit %d, depth %d, %d workers, workers kept, --incremental --upload\n",
              source.c_str(), limit, depth, workers);
  std::printf("%-22s %6s %8s %8s %8s %7s %7s %7s %9s %5s %7s\n", "", "pages", "seconds", "pages/s",
              "floor/s", "new", "changed", "same", "gone", "up", "x floor");
  print_run("first run", first, floor);
  print_run("nothing changed", second, floor);
  print_run("one page edited", third, floor);
  std::printf(
      "second run %.2f x the first run's pages/s; same URLs as the first: %s, as the "
      "third: %s; unchanged JSON lines %d\n",
      (second.urls.size() / second.seconds) / (first.urls.size() / first.seconds),
      second.urls == first.urls ? "yes" : "no", second.urls == third.urls ? "yes" : "no",
      second.unchanged_lines);
  // A crawl cut by its page limit may reach a few other pages when its pages end in another
  // order: they are shown.
  int shown = 0;
  for (const auto& url : first.urls)
    if (!second.urls.count(url) && shown++ < 5)
      std::printf("  only in the first run: %s\n", url.c_str());
  for (const auto& url : second.urls)
    if (!first.urls.count(url) && shown++ < 10)
      std::printf("  only in the second run: %s\n", url.c_str());
  std::printf("edited %s; reported changed: %s\n", edited.c_str(),
              third.changed_urls.size() == 1 && third.changed_urls[0] == edited ? "exactly it"
                                                                                : "NOT exactly it");
  std::printf(
      "seconds: the whole program (browser start included); floor/s: the driver alone "
      "over the first run's URLs\n");
  return 0;
}
