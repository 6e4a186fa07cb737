// Crawls a generated local site (a tree with ten links per page) and prints pages per second
// next to the browser driver's floor for the same pages in the same run (the same URLs loaded
// four at a time with the network-idle wait, nothing else), with the peak memory of this
// process and of the browser's process tree.
//
// The crawl starts from the ten pages below the root, so that every worker has work from the
// start: a worker that finds the to-do queue empty ends for good, so a crawl from a single
// start URL runs on one worker. `single` adds that crawl for comparison (slow: one page at a
// time).
//
//   build/bench/scraper/crawl_bench [limit=1000] [depth=3] [workers=4] [single]

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/BrowserLayer.h"
#include "log/LoggerService.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Queue.h"
#include "runtime/Task.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"
#include "support/Processes.h"

using namespace quarn;
using runtime::Awaitable;

namespace {

constexpr int kBranching = 10;

// Peak resident memory of this process so far, in kilobytes.
long own_peak_kb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string page_html(long n) {
  std::string html = "<!DOCTYPE html><html><head><title>Page " + std::to_string(n) +
                     "</title></head><body><nav><a href=/p/0>Home</a></nav><div id=content>";
  for (int k = 1; k <= kBranching; ++k) {
    long child = n * kBranching + k;
    html += "<h2>Section " + std::to_string(k) + "</h2><p>Some text about section " +
            std::to_string(k) + " of page " + std::to_string(n) +
            ", long enough to look like a paragraph of a real page with a few sentences in it."
            "</p><a href=/p/" +
            std::to_string(child) + ">Child " + std::to_string(child) + "</a>";
  }
  return html + "</div></body></html>";
}

// Watches the browser's process tree while a phase runs.
class MemorySampler {
 public:
  MemorySampler()
      : thread_([this] {
          while (!done_) {
            if (pid_t pid = pid_)
              peak_kb_ = std::max(peak_kb_.load(), test_support::group_memory_kb(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
        }) {}
  ~MemorySampler() {
    done_ = true;
    thread_.join();
  }
  void watch(pid_t pid) { pid_ = pid; }
  long peak_kb() const { return peak_kb_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<pid_t> pid_{0};
  std::atomic<long> peak_kb_{0};
  std::thread thread_;
};

struct Phase {
  int pages = 0;
  double seconds = 0;
  long browser_peak_kb = 0;
};

Phase crawl_site(const test_support::LocalServer& server, std::vector<std::string> start_urls,
                 int limit, int depth, int workers, std::vector<std::string>& crawled) {
  Phase phase;
  MemorySampler sampler;
  runtime::EventLoop loop;
  loop.run_until_complete([](std::vector<std::string> start_urls, int limit, int depth, int workers,
                             std::vector<std::string>& crawled, Phase& phase,
                             MemorySampler& sampler) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    sampler.watch(browser->pid());
    auto context = co_await browser->new_context();
    scraper::ScraperSettings settings;
    settings.urls = std::move(start_urls);
    settings.max_depth = depth;
    settings.limit = limit;
    settings.workers = workers;
    scraper::StreamingScraper scraper(browser.get(), *context, settings);
    double start = runtime::now();
    auto consume = [&crawled](scraper::PageResult record) -> Awaitable<runtime::StreamControl> {
      crawled.push_back(record.url);
      co_return runtime::StreamControl::Continue;
    };
    co_await scraper.run(consume);
    phase.seconds = runtime::now() - start;
    phase.pages = static_cast<int>(crawled.size());
    co_await context->close();
    co_await browser->close();
  }(std::move(start_urls), limit, depth, workers, crawled, phase, sampler));
  phase.browser_peak_kb = sampler.peak_kb();
  return phase;
}

Awaitable<void> load_pages(browser::BrowserContext& context, runtime::Queue<std::string>& todo,
                           int& loaded) {
  auto page = co_await context.new_page();
  while (!todo.empty()) {
    std::string url = todo.get_nowait();
    co_await page->navigate(url, 60000, browser::WaitUntil::NetworkIdle);
    (void)co_await page->content();
    ++loaded;
  }
  co_await page->close();
}

Phase driver_floor(const std::vector<std::string>& urls, int workers) {
  Phase phase;
  MemorySampler sampler;
  runtime::EventLoop loop;
  loop.run_until_complete([](const std::vector<std::string>& urls, int workers, Phase& phase,
                             MemorySampler& sampler) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    sampler.watch(browser->pid());
    auto context = co_await browser->new_context();
    runtime::Queue<std::string> todo;
    for (const auto& url : urls) todo.put_nowait(url);
    double start = runtime::now();
    std::vector<runtime::Task<void>> tasks;
    for (int i = 0; i < workers; ++i)
      tasks.push_back(runtime::spawn(load_pages(*context, todo, phase.pages)));
    for (auto& task : tasks) co_await task.join();
    phase.seconds = runtime::now() - start;
    co_await context->close();
    co_await browser->close();
  }(urls, workers, phase, sampler));
  phase.browser_peak_kb = sampler.peak_kb();
  return phase;
}

}  // namespace

int main(int argc, char** argv) {
  int limit = argc > 1 ? std::atoi(argv[1]) : 1000;
  int depth = argc > 2 ? std::atoi(argv[2]) : 3;
  int workers = argc > 3 ? std::atoi(argv[3]) : 4;
  bool single = argc > 4 && std::string(argv[4]) == "single";
  LoggerService::get_instance().set_callback([](const std::string&) {});

  test_support::LocalServer server;
  server.server().Get(R"(/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(page_html(std::stol(req.matches[1])), "text/html");
  });
  server.start();

  std::vector<std::string> start_urls;
  for (int k = 1; k <= kBranching; ++k) start_urls.push_back(server.url("/p/" + std::to_string(k)));
  std::vector<std::string> crawled;
  Phase crawl = crawl_site(server, start_urls, limit, depth, workers, crawled);
  long own_peak = own_peak_kb();
  Phase floor = driver_floor(crawled, workers);
  std::vector<std::string> crawled_single;
  Phase single_crawl;
  if (single)
    single_crawl = crawl_site(server, {server.url("/p/0")}, limit, depth, workers, crawled_single);

  auto rate = [](const Phase& p) { return p.pages / std::max(p.seconds, 1e-9); };
  std::printf("site: limit %d, depth %d, %d workers, %d pages crawled\n", limit, depth, workers,
              crawl.pages);
  std::printf("%-24s %10s %12s %22s\n", "", "pages", "pages/s", "browser peak (PSS MB)");
  std::printf("%-24s %10d %12.2f %22.1f\n", "crawl", crawl.pages, rate(crawl),
              crawl.browser_peak_kb / 1024.0);
  std::printf("%-24s %10d %12.2f %22.1f\n", "driver floor", floor.pages, rate(floor),
              floor.browser_peak_kb / 1024.0);
  if (single)
    std::printf("%-24s %10d %12.2f %22.1f\n", "crawl, one start URL", single_crawl.pages,
                rate(single_crawl), single_crawl.browser_peak_kb / 1024.0);
  std::printf("crawl / floor:           %.2f\n", rate(crawl) / std::max(rate(floor), 1e-9));
  std::printf("our process peak (RSS):  %.1f MB\n", own_peak / 1024.0);
  return 0;
}
