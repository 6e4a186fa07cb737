// Crawls two generated local sites whose pages never let the network-idle wait end early and
// prints what the options for such pages save:
//
// - pages that poll their server every quarter second, so the network never goes quiet: by
//   default each load waits out the navigation time-out (shortened here to `timeout` ms, 60 s
//   in a real job) and the parsed page is then taken as it stands; with idle_wait_ms a page is
//   taken as it stands that long after its load event.
// - pages with many slow images: every load waits for all of them; blocking images leaves the
//   HTML as it is and waits for none.
//
// Each crawl starts from one URL with keep_workers, so every worker has work.
//
//   build/bench/scraper/restless_bench [pages=24] [workers=4] [timeout=10000] [idle=500]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "browser/BrowserLayer.h"
#include "browser/ContextOptions.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"

using namespace quarn;
using runtime::Awaitable;

namespace {

constexpr int kBranching = 4;
constexpr int kImagesPerPage = 40;
constexpr auto kImageDelay = std::chrono::milliseconds(50);

std::string child_links(const std::string& prefix, long n) {
  std::string links;
  for (int k = 1; k <= kBranching; ++k) {
    long child = n * kBranching + k;
    links += "<p>Section " + std::to_string(k) + "</p><a href=" + prefix + std::to_string(child) +
             ">Child " + std::to_string(child) + "</a>";
  }
  return links;
}

std::string polling_page(long n) {
  return "<!DOCTYPE html><html><head><title>Polling " + std::to_string(n) +
         "</title></head><body><div id=content>" + child_links("/poll/", n) +
         "</div><script>setInterval(() => fetch('/ping?' + Date.now()), 250);</script>"
         "</body></html>";
}

std::string image_page(long n) {
  std::string images;
  for (int i = 0; i < kImagesPerPage; ++i)
    images += "<img src=/pic/" + std::to_string(n) + "-" + std::to_string(i) + ".gif>";
  return "<!DOCTYPE html><html><head><title>Gallery " + std::to_string(n) +
         "</title></head><body><div id=content>" + child_links("/img/", n) + images +
         "</div></body></html>";
}

// A 1x1 transparent GIF.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\x00\x00\x00!\xf9\x04\x01"
    "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
    43);

struct Run {
  int pages = 0;
  double seconds = 0;
};

Run crawl(const std::string& start_url, int pages, int workers, int timeout_ms,
          browser::ContextOptions options) {
  Run run;
  runtime::EventLoop loop;
  loop.run_until_complete([](runtime::EventLoop& loop, std::string start_url, int pages,
                             int workers, int timeout_ms, browser::ContextOptions options,
                             Run& run) -> Awaitable<void> {
    browser::BrowserLayer layer;
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    auto context = co_await browser->new_context(options);
    scraper::ScraperSettings settings;
    settings.crawl.urls = {start_url};
    settings.crawl.depth = 5;
    settings.crawl.page_limit = pages;
    settings.crawl.workers = workers;
    settings.crawl.keep_workers = true;
    settings.crawl.page_timeout = std::chrono::milliseconds(timeout_ms);
    scraper::StreamingScraper scraper(loop, browser.get(), *context, settings);
    double start = runtime::now();
    auto consume = [&run](scraper::PageResult) -> Awaitable<runtime::StreamControl> {
      ++run.pages;
      co_return runtime::StreamControl::Continue;
    };
    co_await scraper.run(consume);
    run.seconds = runtime::now() - start;
    co_await context->close();
    co_await browser->close();
  }(loop, start_url, pages, workers, timeout_ms, std::move(options), run));
  return run;
}

void print_row(const char* name, const Run& run) {
  std::printf("%-44s %6d %9.1f %9.2f\n", name, run.pages, run.seconds,
              run.pages / std::max(run.seconds, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 24;
  const int workers = argc > 2 ? std::atoi(argv[2]) : 4;
  const int timeout_ms = argc > 3 ? std::atoi(argv[3]) : 10000;
  const int idle_ms = argc > 4 ? std::atoi(argv[4]) : 500;

  test_support::LocalServer server;
  server.server().Get(R"(/poll/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(polling_page(std::stol(req.matches[1])), "text/html");
  });
  server.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  server.server().Get(R"(/img/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(image_page(std::stol(req.matches[1])), "text/html");
  });
  server.server().Get(R"(/pic/[\d-]+\.gif)", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(kImageDelay);
    res.set_content(kGif, "image/gif");
  });
  server.start();

  browser::ContextOptions plain;
  browser::ContextOptions idle = plain;
  idle.idle_wait = std::chrono::milliseconds(idle_ms);
  browser::ContextOptions no_images = plain;
  no_images.blocked_resource_types = {"image"};

  Run polling = crawl(server.url("/poll/0"), pages, workers, timeout_ms, plain);
  Run polling_idle = crawl(server.url("/poll/0"), pages, workers, timeout_ms, idle);
  Run images = crawl(server.url("/img/0"), pages, workers, timeout_ms, plain);
  Run images_blocked = crawl(server.url("/img/0"), pages, workers, timeout_ms, no_images);

  std::printf("%d pages, %d workers, navigation time-out %d ms\n", pages, workers, timeout_ms);
  std::printf("%-44s %6s %9s %9s\n", "", "pages", "seconds", "pages/s");
  print_row("polling pages, default wait", polling);
  const std::string idle_name = "polling pages, idle_wait_ms " + std::to_string(idle_ms);
  print_row(idle_name.c_str(), polling_idle);
  const std::string images_name =
      "pages of " + std::to_string(kImagesPerPage) + " slow images, default";
  print_row(images_name.c_str(), images);
  print_row("  the same, block_resources image", images_blocked);
  return 0;
}
