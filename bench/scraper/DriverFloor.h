#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/BrowserContext.h"
#include "browser/BrowserError.h"
#include "browser/BrowserLayer.h"
#include "browser/Page.h"
#include "runtime/Awaitable.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Queue.h"
#include "runtime/Task.h"
#include "support/ProgramRun.h"
#include "support/RawExchange.h"

namespace quarn::bench {

// One worker of the browser driver's floor: loads queued URLs in a page of its own with the
// network-idle wait and reads each page's HTML, nothing else. A page that cannot be loaded
// costs the floor its time, as it costs a crawl, and is not counted.
inline runtime::Awaitable<void> load_pages(browser::BrowserContext& context,
                                           runtime::Queue<std::string>& todo, int& loaded) {
  auto page = co_await context.new_page();
  while (!todo.empty()) {
    std::string url = todo.get_nowait();
    try {
      co_await page->navigate(url, 60000, browser::WaitUntil::NetworkIdle);
      (void)co_await page->content();
      ++loaded;
    } catch (const browser::BrowserError& e) {
      std::fprintf(stderr, "floor: %s\n", e.what());
    }
  }
  co_await page->close();
}

// Pages per second of the bare driver over `urls`, loaded `workers` at a time in a browser of
// its own.
template <typename Urls>
double driver_floor(const Urls& urls, int workers) {
  int loaded = 0;
  double seconds = 0;
  runtime::EventLoop loop;
  std::vector<std::string> list(urls.begin(), urls.end());
  loop.run_until_complete([](runtime::EventLoop& loop, const std::vector<std::string>& urls,
                             int workers, int& loaded,
                             double& seconds) -> runtime::Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    auto context = co_await browser->new_context();
    runtime::Queue<std::string> todo;
    for (const auto& url : urls) todo.put_nowait(url);
    double began = runtime::now();
    std::vector<runtime::Task<void>> tasks;
    for (int i = 0; i < workers; ++i)
      tasks.push_back(runtime::spawn(loop, load_pages(*context, todo, loaded)));
    for (auto& task : tasks) co_await task.join();
    seconds = runtime::now() - began;
    co_await context->close();
    co_await browser->close();
  }(loop, list, workers, loaded, seconds));
  return loaded / std::max(seconds, 1e-9);
}

// True once something accepts connections on the loopback port, within ten seconds.
inline bool wait_for_port(int port) {
  for (int i = 0; i < 200; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// One run of a program to its end: what it wrote, and the seconds it took.
struct TimedRun {
  std::string out, err;
  double seconds = 0;
};

// Runs `program` with `args` to its end; a run that fails says so on standard error.
inline TimedRun run_timed(const std::string& program, const std::vector<std::string>& args) {
  const auto began = std::chrono::steady_clock::now();
  test_support::ProgramRun run(program, args);
  const int status = run.wait();
  TimedRun timed{run.out(), run.err(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()};
  if (status != 0)
    std::fprintf(stderr, "%s exited with %d:\n%s\n", program.c_str(), status, timed.err.c_str());
  return timed;
}

// Serves the folder `root` on a free loopback port with Python's http.server, as a plain web
// server would (taking none of this process's time); `server` keeps it running. The port, or 0
// when it did not come up within ten seconds.
inline int serve_folder(const std::string& root,
                        std::unique_ptr<test_support::ProgramRun>& server) {
  int port = 0;
  {
    test_support::LoopbackListener probe;  // a free port, given back at once
    port = probe.port();
  }
  server = std::make_unique<test_support::ProgramRun>(
      "/usr/bin/python3", std::vector<std::string>{"-m", "http.server", std::to_string(port),
                                                   "--bind", "127.0.0.1", "--directory", root});
  if (wait_for_port(port)) return port;
  std::fprintf(stderr, "the static server did not start: %s\n", server->err().c_str());
  return 0;
}

}  // namespace quarn::bench
