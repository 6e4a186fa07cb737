// Crawls a generated local site (a tree with ten links per page) and prints pages per second
// next to the browser driver's floor for the same pages in the same run (the same URLs loaded
// `workers` at a time with the network-idle wait, nothing else), with the peak memory of this
// process (VmHWM) and of the browser's process tree.
//
// Three crawls: from the ten pages below the root, where every worker has work from the start;
// from the root alone, where a worker that finds the to-do queue empty ends for good, so the
// crawl runs on one worker; and from the root with keep_workers, where the workers wait for
// each other's links instead. This process's memory (VmRSS) is also sampled at every quarter of
// the last crawl, to show whether it stays flat as the crawl goes on.
//
//   build/bench/scraper/crawl_bench [limit=1000] [depth=3] [workers=4]

#include <algorithm>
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

#include "DriverFloor.h"
#include "browser/BrowserLayer.h"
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
  long own_peak_kb = 0;               // VmHWM once the phase has ended
  std::vector<long> own_rss_kb = {};  // VmRSS at every quarter of the limit
};

struct CrawlPlan {
  std::vector<std::string> start_urls;
  int limit = 0;
  int depth = 0;
  int workers = 0;
  bool keep_workers = false;
};

Phase crawl_site(const CrawlPlan& plan, std::vector<std::string>& crawled) {
  Phase phase;
  MemorySampler sampler;
  runtime::EventLoop loop;
  loop.run_until_complete([](runtime::EventLoop& loop, const CrawlPlan& plan,
                             std::vector<std::string>& crawled, Phase& phase,
                             MemorySampler& sampler) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    sampler.watch(browser->pid());
    auto context = co_await browser->new_context();
    scraper::ScraperSettings settings;
    settings.crawl.urls = plan.start_urls;
    settings.crawl.depth = plan.depth;
    settings.crawl.page_limit = plan.limit;
    settings.crawl.workers = plan.workers;
    settings.crawl.keep_workers = plan.keep_workers;
    scraper::StreamingScraper scraper(loop, browser.get(), *context, settings);
    double start = runtime::now();
    const size_t quarter = std::max(1, plan.limit / 4);
    auto consume = [&crawled, &phase,
                    quarter](scraper::PageResult record) -> Awaitable<runtime::StreamControl> {
      crawled.push_back(record.url);
      if (crawled.size() % quarter == 0)
        phase.own_rss_kb.push_back(test_support::own_memory_kb("VmRSS"));
      co_return runtime::StreamControl::Continue;
    };
    co_await scraper.run(consume);
    phase.seconds = runtime::now() - start;
    phase.pages = static_cast<int>(crawled.size());
    co_await context->close();
    co_await browser->close();
  }(loop, plan, crawled, phase, sampler));
  phase.browser_peak_kb = sampler.peak_kb();
  phase.own_peak_kb = test_support::own_memory_kb("VmHWM");
  return phase;
}

Phase driver_floor(const std::vector<std::string>& urls, int workers) {
  Phase phase;
  MemorySampler sampler;
  runtime::EventLoop loop;
  loop.run_until_complete([](runtime::EventLoop& loop, const std::vector<std::string>& urls,
                             int workers, Phase& phase, MemorySampler& sampler) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    sampler.watch(browser->pid());
    auto context = co_await browser->new_context();
    runtime::Queue<std::string> todo;
    for (const auto& url : urls) todo.put_nowait(url);
    double start = runtime::now();
    std::vector<runtime::Task<void>> tasks;
    for (int i = 0; i < workers; ++i)
      tasks.push_back(runtime::spawn(loop, bench::load_pages(*context, todo, phase.pages)));
    for (auto& task : tasks) co_await task.join();
    phase.seconds = runtime::now() - start;
    co_await context->close();
    co_await browser->close();
  }(loop, urls, workers, phase, sampler));
  phase.browser_peak_kb = sampler.peak_kb();
  phase.own_peak_kb = test_support::own_memory_kb("VmHWM");
  return phase;
}

double rate(const Phase& phase) {
  return phase.pages / std::max(phase.seconds, 1e-9);
}

void print_row(const char* name, const Phase& phase, const Phase& floor) {
  std::printf("%-30s %7d %9.2f %9.2f %14.1f %14.1f\n", name, phase.pages, rate(phase),
              rate(phase) / std::max(rate(floor), 1e-9), phase.browser_peak_kb / 1024.0,
              phase.own_peak_kb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  CrawlPlan plan;
  plan.limit = argc > 1 ? std::atoi(argv[1]) : 1000;
  plan.depth = argc > 2 ? std::atoi(argv[2]) : 3;
  plan.workers = argc > 3 ? std::atoi(argv[3]) : 4;

  test_support::LocalServer server;
  server.server().Get(R"(/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(page_html(std::stol(req.matches[1])), "text/html");
  });
  server.start();

  for (int k = 1; k <= kBranching; ++k)
    plan.start_urls.push_back(server.url("/p/" + std::to_string(k)));
  std::vector<std::string> crawled_ten;
  Phase ten = crawl_site(plan, crawled_ten);
  Phase ten_floor = driver_floor(crawled_ten, plan.workers);

  plan.start_urls = {server.url("/p/0")};
  std::vector<std::string> crawled_one;
  Phase one = crawl_site(plan, crawled_one);
  plan.keep_workers = true;
  std::vector<std::string> crawled_kept;
  Phase kept = crawl_site(plan, crawled_kept);
  Phase one_floor = driver_floor(crawled_kept, plan.workers);

  std::printf("site: limit %d, depth %d, %d workers\n", plan.limit, plan.depth, plan.workers);
  std::printf("%-30s %7s %9s %9s %14s %14s\n", "", "pages", "pages/s", "x floor", "browser MB",
              "our peak MB");
  print_row("ten start URLs", ten, ten_floor);
  print_row("  driver floor, same pages", ten_floor, ten_floor);
  print_row("one start URL", one, one_floor);
  print_row("one start URL, keep_workers", kept, one_floor);
  print_row("  driver floor, same pages", one_floor, one_floor);
  std::printf(
      "browser MB: peak PSS of the browser's processes; our peak MB: VmHWM of this\n"
      "process after the phase\n");
  std::printf("our VmRSS at each quarter of the keep_workers crawl (MB):");
  for (long kb : kept.own_rss_kb) std::printf(" %.1f", kb / 1024.0);
  std::printf("\nour process peak (VmHWM): %.1f MB\n",
              test_support::own_memory_kb("VmHWM") / 1024.0);
  return 0;
}
