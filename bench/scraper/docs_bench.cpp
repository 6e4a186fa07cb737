// Crawls a real documentation tree, served from disk on 127.0.0.1, and prints how many records
// the crawl gave, how many distinct documents they are, and the rate of both next to the
// browser driver's floor for the same URLs in the same run (those URLs loaded `workers` at a
// time with the network-idle wait, nothing else).
//
// Python's http.server serves the tree. It defaults to Debian's Python documentation (package
// python3.11-doc, which scripts/bench-docs.sh installs): Sphinx pages with their style sheets,
// scripts and images, and thousands of links into sections of other pages. The crawl runs twice,
// with the page limit counting every URL queued and then with exact_page_limit.
//
//   build/bench/scraper/docs_bench [root=/usr/share/doc/python3.11/html] [limit=500] [depth=3]
//                                  [workers=4]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DriverFloor.h"
#include "browser/BrowserError.h"
#include "browser/BrowserLayer.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Queue.h"
#include "runtime/Task.h"
#include "scraper/StreamingScraper.h"
#include "support/ProgramRun.h"
#include "support/RawExchange.h"
#include "url/VisitIdentity.h"

using namespace quarn;
using runtime::Awaitable;

namespace {

struct Crawl {
  std::vector<std::string> records;  // record URLs, in stream order
  double seconds = 0;
  scraper::CrawlStats stats;
};

Crawl crawl_tree(const std::string& start, int limit, int depth, int workers, bool exact) {
  Crawl crawl;
  runtime::EventLoop loop;
  loop.run_until_complete([](runtime::EventLoop& loop, std::string start, int limit, int depth,
                             int workers, bool exact, Crawl& crawl) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    auto context = co_await browser->new_context();
    scraper::ScraperSettings settings;
    settings.crawl.urls = {start};
    settings.crawl.depth = depth;
    settings.crawl.page_limit = limit;
    settings.crawl.workers = workers;
    settings.crawl.keep_workers = true;
    settings.crawl.exact_page_limit = exact;
    scraper::StreamingScraper scraper(loop, browser.get(), *context, settings);
    double began = runtime::now();
    co_await scraper.run([&crawl](scraper::PageResult record) -> Awaitable<runtime::StreamControl> {
      crawl.records.push_back(record.url);
      co_return runtime::StreamControl::Continue;
    });
    crawl.seconds = runtime::now() - began;
    crawl.stats = scraper.stats();
    co_await context->close();
    co_await browser->close();
  }(loop, start, limit, depth, workers, exact, crawl));
  return crawl;
}

void print_row(const char* name, const Crawl& crawl, double floor) {
  std::set<std::string> documents;
  int with_fragment = 0;
  for (const auto& url : crawl.records) {
    documents.insert(url::visit_identity(url));
    if (url::without_plain_fragment(url) != url) ++with_fragment;
  }
  const double seconds = std::max(crawl.seconds, 1e-9);
  std::printf("%-24s %8zu %10zu %10d %9.2f %9.2f %9.2f %9.2f\n", name, crawl.records.size(),
              documents.size(), with_fragment, crawl.records.size() / seconds,
              documents.size() / seconds, floor,
              documents.size() / seconds / std::max(floor, 1e-9));
  std::printf("%-24s attempted %d, duplicates skipped %d, failed %d, not pages %d\n", "",
              crawl.stats.total_attempted, crawl.stats.duplicates_skipped, crawl.stats.failed,
              crawl.stats.not_pages_skipped);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "/usr/share/doc/python3.11/html";
  const int limit = argc > 2 ? std::atoi(argv[2]) : 500;
  const int depth = argc > 3 ? std::atoi(argv[3]) : 3;
  const int workers = argc > 4 ? std::atoi(argv[4]) : 4;
  if (!std::filesystem::exists(std::filesystem::path(root) / "index.html")) {
    std::fprintf(stderr,
                 "docs_bench: no index.html under %s (scripts/bench-docs.sh installs "
                 "python3.11-doc)\n",
                 root.c_str());
    return 2;
  }

  // Python's own static server, in a process of its own: it answers the documentation's files
  // as a plain web server would, and takes none of this process's time.
  std::unique_ptr<test_support::ProgramRun> server;
  const int port = bench::serve_folder(root, server);
  if (port == 0) return 1;
  const std::string start = "http://127.0.0.1:" + std::to_string(port) + "/index.html";

  Crawl counted = crawl_tree(start, limit, depth, workers, false);
  double counted_floor = bench::driver_floor(counted.records, workers);
  Crawl exact = crawl_tree(start, limit, depth, workers, true);
  double exact_floor = bench::driver_floor(exact.records, workers);

  std::printf("tree %s: limit %d, depth %d, %d workers, workers kept\n", root.c_str(), limit, depth,
              workers);
  std::printf("%-24s %8s %10s %10s %9s %9s %9s %9s\n", "", "records", "documents", "#fragment",
              "pages/s", "docs/s", "floor/s", "x floor");
  print_row("every URL counted", counted, counted_floor);
  print_row("exact_page_limit", exact, exact_floor);
  std::printf(
      "documents: distinct URLs once a plain fragment is dropped; floor/s: the driver "
      "alone over the same record URLs\n");
  return 0;
}
