// Crawls one huge page at a time, each in a crawl of its own, and prints how far this
// process's memory rose above where it stood before (the peak, VmHWM, reset between pages)
// against the size of the page's HTML. The browser's memory, and that of the local site (a
// child process), are not counted.
//
// The pages: many links (200,000 anchors in one content area), much text (paragraphs), and
// deep nesting (nested elements with a link at every level).
//
//   build/bench/scraper/huge_page_bench [scale=1.0] [page=links|text|nested]
//
// A scale below 1 makes every page smaller, for a quick look; a page name runs that page alone.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "browser/BrowserLayer.h"
#include "runtime/EventLoop.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"
#include "support/Processes.h"

using namespace quarn;
using runtime::Awaitable;

namespace {

// Makes VmHWM start again from the present VmRSS (Linux 4.0 and later).
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string wrap(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body +
         "</body></html>";
}

std::string many_links(long count) {
  std::string body = "<div id='content'>";
  for (long i = 0; i < count; ++i)
    body += "<a href='/l/" + std::to_string(i) + "'>" + std::to_string(i) + "</a>\n";
  return wrap("links", body + "</div>");
}

std::string much_text(long megabytes) {
  const std::string paragraph =
      "<p>Some text of a long page, long enough to look like a paragraph of a real page with "
      "a few sentences in it, and a link to <a href='/t'>another page</a> now and then.</p>\n";
  std::string body;
  body.reserve(megabytes * 1024 * 1024 + paragraph.size());
  while (body.size() < static_cast<size_t>(megabytes) * 1024 * 1024) body += paragraph;
  return wrap("text", body);
}

std::string deep_nesting(long depth) {
  std::string body;
  for (long i = 0; i < depth; ++i) body += "<div><a href='/n/" + std::to_string(i) + "'>n</a>";
  for (long i = 0; i < depth; ++i) body += "</div>";
  return wrap("nested", body);
}

struct Shape {
  std::string name;
  std::string path;
  std::string html;
};

struct Figures {
  long baseline_kb = 0;
  long peak_kb = 0;
  size_t links = 0;
  bool recorded = false;
};

Figures crawl_one(const std::string& url) {
  Figures figures;
  runtime::EventLoop loop;
  loop.run_until_complete(
      [](runtime::EventLoop& loop, const std::string& url, Figures& figures) -> Awaitable<void> {
        browser::BrowserLayer layer;
        auto browser = co_await layer.launch(browser::Visibility::Headless);
        auto context = co_await browser->new_context();
        scraper::ScraperSettings settings;
        settings.crawl.urls = {url};
        settings.crawl.depth = 0;
        settings.crawl.page_limit = 1;
        scraper::StreamingScraper scraper(loop, browser.get(), *context, settings);
        auto consume = [&figures](scraper::PageResult record) -> Awaitable<runtime::StreamControl> {
          figures.recorded = true;
          figures.links = record.links.internal.size() + record.links.external.size();
          co_return runtime::StreamControl::Continue;
        };
        // Measured from here: the browser and the loop are up, the page not yet asked for.
        figures.baseline_kb = test_support::own_memory_kb("VmRSS");
        reset_peak();
        co_await scraper.run(consume);
        figures.peak_kb = test_support::own_memory_kb("VmHWM");
        co_await context->close();
        co_await browser->close();
      }(loop, url, figures));
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (scale <= 0) scale = 1.0;

  std::vector<Shape> shapes = {
      {"200,000 links", "/links", many_links(static_cast<long>(200000 * scale))},
      {"50 MB of text", "/text", much_text(std::max(1L, static_cast<long>(50 * scale)))},
      {"10,000 levels deep", "/nested", deep_nesting(static_cast<long>(10000 * scale))},
  };
  if (argc > 2) {
    std::erase_if(shapes,
                  [&](const Shape& shape) { return shape.path != "/" + std::string(argv[2]); });
  }
  // The site runs in a child process, so that what serving the pages costs is not counted.
  int port_pipe[2];
  if (pipe(port_pipe) != 0) return 1;
  pid_t server = fork();
  if (server == 0) {
    close(port_pipe[0]);
    test_support::LocalServer site;
    for (const auto& shape : shapes) {
      const std::string* html = &shape.html;
      site.server().Get(shape.path, [html](const httplib::Request&, httplib::Response& res) {
        res.set_content(*html, "text/html");
      });
    }
    site.start();
    int port = site.port();
    if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
    pause();  // until the parent ends it
    _exit(0);
  }
  close(port_pipe[1]);
  int port = 0;
  if (server < 0 || read(port_pipe[0], &port, sizeof port) != sizeof port) return 1;
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  std::printf("%-20s %10s %10s %12s %10s %8s\n", "page", "HTML MB", "links", "our rise MB",
              "x page", "record");
  for (const auto& shape : shapes) {
    Figures figures = crawl_one(origin + shape.path);
    double page_mb = shape.html.size() / 1048576.0;
    double rise_mb = (figures.peak_kb - figures.baseline_kb) / 1024.0;
    std::printf("%-20s %10.1f %10zu %12.1f %10.2f %8s\n", shape.name.c_str(), page_mb,
                figures.links, rise_mb, rise_mb / page_mb, figures.recorded ? "yes" : "no");
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::printf(
      "\nour rise: this process's peak (VmHWM) during the crawl of that page alone, less its\n"
      "resident memory just before; x page: that rise over the size of the served HTML.\n");
  return 0;
}
