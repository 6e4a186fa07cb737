// Loads the same N local pages in headless Chromium, four at a time, waiting for network idle,
// and prints the launch time, pages per second, the machine's CPU time per page and the peak
// memory of the browser's process tree. This is the floor every crawl figure is compared with.
// `build` is the Chromium a crawl starts: shell (its headless shell where installed, the
// default) or full (the whole browser, as --full-browser).
//
//   build/bench/browser/browser_bench [pages=100] [parallel=4] [build=shell|full]

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/BrowserLayer.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Queue.h"
#include "runtime/Task.h"
#include "support/LocalServer.h"
#include "support/Processes.h"

using namespace quarn;
using runtime::Awaitable;

namespace {

// Builds the page for number `i`: fifty paragraphs, each with a link, plus a style sheet and an
// image. The links are never followed here; they only give the document some size. The two
// subresources mean that waiting for network idle covers more than the document itself.
std::string page_html(int i) {
  std::string html = "<!DOCTYPE html><html><head><title>Page " + std::to_string(i) +
                     "</title><link rel=stylesheet href=/style.css></head><body><div id=content>";
  for (int k = 0; k < 50; ++k)
    html += "<p>Paragraph " + std::to_string(k) + " <a href=/page/" + std::to_string(k) +
            ">link</a></p>";
  return html + "<img src=/pixel.gif></div></body></html>";
}

// Each worker keeps one page open for its whole life and takes URLs from the shared queue until it
// is empty. The workers run as tasks of one event loop, so `loaded` can be a plain int that all of
// them increment.
Awaitable<void> load_worker(browser::BrowserContext& context, runtime::Queue<std::string>& todo,
                            int& loaded) {
  auto page = co_await context.new_page();
  while (!todo.empty()) {
    // There is no co_await between the empty() test and this call, so no other worker can take the
    // last URL in between.
    std::string url = todo.get_nowait();
    co_await page->navigate(url, 30000, browser::WaitUntil::NetworkIdle);
    (void)co_await page->content();
    // Counted only after both the navigation and the reading of the HTML have come back.
    ++loaded;
  }
  co_await page->close();
}

// Busy time of every core since boot, from /proc/stat.
double machine_cpu_seconds() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  // The fields of the `cpu` line are told apart only by position, so idle and iowait have to be
  // read to reach irq, softirq and steal. If the file cannot be read, all of them stay 0 and so
  // does the result.
  long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  // Idle and iowait are left out, as no core is working then. The sum is in clock ticks: at 100
  // ticks a second, a rise of 400 ticks between two calls is 4 seconds of CPU time, which four
  // busy cores use up in one second.
  return static_cast<double>(user + nice + system + irq + softirq + steal) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  int parallel = argc > 2 ? std::atoi(argv[2]) : 4;
  browser::LayerOptions layer_options;
  // Only the exact word "full" as third argument turns the headless shell off; a missing argument
  // or any other word leaves it on.
  layer_options.headless_shell = !(argc > 3 && std::string(argv[3]) == "full");
  test_support::LocalServer server;
  server.server().Get(R"(/page/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(page_html(std::stoi(req.matches[1])), "text/html");
  });
  server.server().Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("body { font-family: sans-serif; }", "text/css");
  });
  server.server().Get("/pixel.gif", [](const httplib::Request&, httplib::Response& res) {
    // The length is given because the bytes contain zeros: built from the bare literal, the string
    // would end before the first of them, after 7 of its 14 bytes.
    res.set_content(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), "image/gif");
  });
  server.start();

  // Shared between the event loop's thread and the sampler. A pid of 0 means that the browser has
  // not been launched yet, and the sampler skips those rounds.
  std::atomic<pid_t> browser_pid{0};
  std::atomic<bool> done{false};
  std::atomic<long> peak_kb{0};
  // Samples every 100 ms, so a shorter spike can go unseen. Taking the maximum as a separate load
  // and store is enough because this thread is the only one that writes `peak_kb`.
  std::thread sampler([&] {
    while (!done) {
      if (pid_t pid = browser_pid)
        peak_kb = std::max(peak_kb.load(), test_support::group_memory_kb(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  int loaded = 0;
  double seconds = 0, launch_seconds = 0, cpu_seconds = 0;
  runtime::EventLoop loop;
  // The coroutine gets everything as parameters and writes its results through references to
  // main's locals. These stay valid because main waits here until it has finished.
  loop.run_until_complete([](runtime::EventLoop& loop, test_support::LocalServer& server, int pages,
                             int parallel, browser::LayerOptions layer_options, int& loaded,
                             double& seconds, double& launch_seconds, double& cpu_seconds,
                             std::atomic<pid_t>& browser_pid) -> Awaitable<void> {
    browser::BrowserLayer layer(layer_options);
    const double launch_start = runtime::now();
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    launch_seconds = runtime::now() - launch_start;
    browser_pid = browser->pid();
    auto context = co_await browser->new_context();
    runtime::Queue<std::string> todo;
    // The queue is filled before any worker starts, since a worker that finds it empty ends for
    // good.
    for (int i = 0; i < pages; ++i) todo.put_nowait(server.url("/page/" + std::to_string(i)));
    // The clocks start after the launch and the queueing, so neither counts towards the page rate.
    // Opening and closing each worker's page does count.
    double start = runtime::now();
    const double cpu_start = machine_cpu_seconds();
    std::vector<runtime::Task<void>> workers;
    for (int i = 0; i < parallel; ++i)
      workers.push_back(runtime::spawn(loop, load_worker(*context, todo, loaded)));
    // Every worker is joined before the context closes, as they hold references to it and to the
    // queue.
    for (auto& worker : workers) co_await worker.join();
    seconds = runtime::now() - start;
    cpu_seconds = machine_cpu_seconds() - cpu_start;
    co_await context->close();
    co_await browser->close();
  }(loop, server, pages, parallel, layer_options, loaded, seconds, launch_seconds, cpu_seconds,
                                                              browser_pid));
  // Set only once the browser is closed, so sampling covers the whole run; the join then makes
  // `peak_kb` final before it is printed.
  done = true;
  sampler.join();

  std::printf("browser:             %s\n",
              layer_options.headless_shell ? "headless shell where installed" : "full");
  std::printf("launch:              %.2f s\n", launch_seconds);
  std::printf("pages loaded:        %d (%d in parallel, networkidle)\n", loaded, parallel);
  std::printf("elapsed:             %.2f s\n", seconds);
  std::printf("pages per second:    %.2f\n", loaded / std::max(seconds, 1e-9));
  // Server, sampler and unrelated programs are included, since the counters cover every core: 12
  // busy seconds over 100 pages print as 0.120. With no page loaded the divisor is 1.
  std::printf("CPU time per page:   %.3f s (the whole machine's)\n",
              cpu_seconds / std::max(loaded, 1));
  std::printf("peak browser memory: %.1f MB (process tree, PSS)\n", peak_kb / 1024.0);
  return 0;
}
