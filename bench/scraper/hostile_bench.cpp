// Crawls hostile pages one at a time, each alone with one worker, and prints what each costs:
// the seconds until its outcome, the outcome, and the requests its server saw.
//
// - a page that sets location.href to itself every 50 ms, and one that refreshes itself at
//   once (<meta http-equiv=refresh content=0>): documents that keep replacing themselves;
// - a page of nested iframes, each loading the next, 1,093 deep;
// - a CSV answer the browser downloads, and a text file sent as an attachment.
//
//   build/bench/scraper/hostile_bench [timeout=5000] [backoff=1] [path]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/BrowserLayer.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"

using namespace quarn;
using runtime::Awaitable;

namespace {

// The documents are numbered from 0, so the innermost is /nest/1092.
constexpr int kNestedFrames = 1093;

// Puts the three parts into the page as they are, without escaping, which is what lets callers
// pass markup and scripts.
std::string html_page(const std::string& title, const std::string& body,
                      const std::string& head = "") {
  return "<!DOCTYPE html><html><head><title>" + title + "</title>" + head + "</head><body>" + body +
         "</body></html>";
}

// Registers every route and turns request counting on. main() calls it before the server starts,
// so the counts are complete from the first request.
void add_pages(test_support::LocalServer& server) {
  auto& s = server.server();
  // A worker thread stays with a connection while it is kept alive, so the pool size limits how
  // many the browser can have served at once. httplib owns the returned pool and deletes it.
  s.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.count_requests();
  // The handler holds its own copy of `html`, because it is called long after this helper has
  // returned.
  auto page = [&s](const std::string& path, std::string html) {
    s.Get(path, [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html");
    });
  };
  page("/self-href", html_page("self",
                               "<div id='content'>again</div><script>setInterval(() => "
                               "{ location.href = location.href; }, 50);</script>"));
  page("/meta-refresh", html_page("refresh", "<div id='content'>again</div>",
                                  "<meta http-equiv='refresh' content='0'>"));
  s.Get(R"(/nest/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    // Page 1091 still embeds /nest/1092, as 1092 is below 1093; page 1092 gets an empty string,
    // which ends the chain.
    std::string inner =
        n + 1 < kNestedFrames ? "<iframe src='/nest/" + std::to_string(n + 1) + "'></iframe>" : "";
    res.set_content(html_page("nest " + std::to_string(n), "<div id='content'>" + inner + "</div>"),
                    "text/html");
  });
  s.Get("/table.csv", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("a,b\n1,2\n", "text/csv");
  });
  s.Get("/notes.txt", [](const httplib::Request&, httplib::Response& res) {
    // Without this header a browser would show the plain text as a page instead of downloading it.
    res.set_header("Content-Disposition", "attachment; filename=\"notes.txt\"");
    res.set_content("notes", "text/plain");
  });
}

// What one crawl came to: its duration, the records handed to the callback and the scraper's own
// counters.
struct Run {
  double seconds = 0;
  int records = 0;
  quarn::scraper::CrawlStats stats;
};

// Crawls one URL with an event loop and a browser of its own, so nothing a hostile page does to
// its browser carries over to the next row.
Run crawl(const std::string& url, int timeout_ms, double backoff) {
  Run run;
  runtime::EventLoop loop;
  loop.run_until_complete([](runtime::EventLoop& loop, std::string url, int timeout_ms,
                             double backoff, Run& run) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    auto context = co_await browser->new_context();
    scraper::ScraperSettings settings;
    settings.crawl.urls = {url};
    // Depth 0 and a limit of one page keep the crawl to the given URL, so the time and the
    // counters belong to that page alone.
    settings.crawl.depth = 0;
    settings.crawl.page_limit = 1;
    settings.crawl.workers = 1;
    settings.crawl.page_timeout = std::chrono::milliseconds(timeout_ms);
    settings.retry_backoff_base = backoff;
    scraper::StreamingScraper scraper(loop, browser.get(), *context, settings);
    // Taken after the browser has launched, so the seconds hold the page's own cost, including
    // time-outs and the waits between retries.
    double start = runtime::now();
    // The record's content is ignored; only the number of calls matters. A page that yields no
    // record leaves the count at 0, and the stats then tell what became of it.
    co_await scraper.run([&run](scraper::PageResult) -> Awaitable<runtime::StreamControl> {
      ++run.records;
      co_return runtime::StreamControl::Continue;
    });
    run.seconds = runtime::now() - start;
    // Copied out while the scraper still exists, as it is destroyed when this coroutine ends.
    run.stats = scraper.stats();
    co_await context->close();
    co_await browser->close();
  }(loop, url, timeout_ms, backoff, run));
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int timeout_ms = argc > 1 ? std::atoi(argv[1]) : 5000;
  // Text that is not a number becomes 0, as with the time-out above.
  const double backoff = argc > 2 ? std::atof(argv[2]) : 1;

  test_support::LocalServer server;
  add_pages(server);
  server.start();

  std::printf("one worker, navigation time-out %d ms, retry back-off %.1f s\n", timeout_ms,
              backoff);
  std::printf("%-16s %9s %8s %7s %8s %9s\n", "page", "seconds", "records", "failed", "skipped",
              "requests");
  std::vector<std::string> paths = {"/self-href", "/meta-refresh", "/nest/0", "/table.csv",
                                    "/notes.txt"};
  // A path on the command line replaces the whole list. It has to be written as the routes are,
  // with its leading slash, since it is also the key for the request count.
  if (argc > 3) paths = {argv[3]};
  for (const auto& path : paths) {
    Run run = crawl(server.url(path), timeout_ms, backoff);
    // The server counts over its whole life, but each listed path is crawled once, so the figure
    // belongs to this crawl.
    int requests = server.requests_for(path);
    if (path == "/nest/0") {
      // Each nested document has its own path, so their counts are added to that of /nest/0.
      // Loading the full chain once makes 1,093 requests; a lower figure means the crawl ended
      // before reaching the bottom.
      for (int n = 1; n < kNestedFrames; ++n)
        requests += server.requests_for("/nest/" + std::to_string(n));
    }
    std::printf("%-16s %9.1f %8d %7d %8d %9d\n", path.c_str(), run.seconds, run.records,
                run.stats.failed, run.stats.skipped(), requests);
  }
  return 0;
}
