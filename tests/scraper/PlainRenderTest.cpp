// Pages taken without the browser (render auto): when a host's pages read alike both ways, what
// a plain request gives in their place, and what keeps a host or a page in the browser.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "browser/BrowserLayer.h"
#include "browser/Page.h"
#include "runtime/EventLoop.h"
#include "scraper/CrawlRun.h"
#include "scraper/PlainFetcher.h"
#include "support/LocalServer.h"
#include "support/Processes.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::runtime::Awaitable;
using quarn::scraper::test_crawl::small_crawl;

namespace {

std::string page_path(int i) {
  return "/p" + std::to_string(i) + ".html";
}

// Page `i` of a site whose first page links to pages 1 to count-1; with `script_link`, a script
// adds one more link to the content area, which only the browser sees.
std::string site_page(int i, int count, bool script_link) {
  std::string links;
  if (i == 0)
    for (int k = 1; k < count; ++k)
      links += "<a href=\"" + page_path(k) + "\">page " + std::to_string(k) + "</a>\n";
  std::string html = "<!doctype html><html><head><title>Page " + std::to_string(i) +
                     "</title></head><body><nav><a href=\"/nav.html\">nav</a></nav>"
                     "<div id=\"content\"><h1>Page " +
                     std::to_string(i) + "</h1><p>Words of page " + std::to_string(i) + ".</p>" +
                     links + "</div>";
  if (script_link) {
    html +=
        "<script>const a = document.createElement('a'); a.href = '/by-script.html'; "
        "a.textContent = 'added'; document.getElementById('content').appendChild(a);</script>";
  }
  return html + "</body></html>";
}

// A site of `count` pages; from page `script_from` on, each page has a script-added link.
void serve_site(test_support::LocalServer& server, int count, int script_from) {
  server.count_requests();
  server.server().Get(R"(/p(\d+)\.html)", [count, script_from](const httplib::Request& request,
                                                               httplib::Response& response) {
    const int i = std::stoi(request.matches[1]);
    response.set_content(site_page(i, count, i >= script_from), "text/html");
  });
  server.server().Get("/missing.html", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("<p>gone</p>", "text/html");
  });
  server.server().Get("/doc.pdf", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("%PDF-1.4\n", "application/pdf");
  });
  server.start();
}

ScraperSettings auto_crawl(const test_support::LocalServer& server) {
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {"http://127.0.0.1:" + std::to_string(server.port()) + page_path(0)};
  settings.crawl.depth = 1;
  settings.crawl.page_limit = 60;
  // One page at a time, so that which page is taken which way follows the queue's order.
  settings.crawl.workers = 1;
  settings.crawl.render = "auto";
  return settings;
}

// The pages are taken at their load event: these crawls are about which way each page goes, not
// the wait for a quiet network.
test_crawl::Crawl crawl(ScraperSettings settings) {
  return test_crawl::CrawlBrowser::shared().crawl(std::move(settings));
}

}  // namespace

// Five pages read alike both ways; the host's later pages are then fetched plainly, once each,
// with the same links and title the browser gives, and an HTTP error or a file that is no page
// comes to what it comes to in the browser.
TEST(PlainRender, a_host_whose_pages_agree_goes_plain_after_five) {
  test_support::LocalServer server;
  serve_site(server, 10, 1000);
  ScraperSettings settings = auto_crawl(server);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  auto crawled = crawl(settings);
  ASSERT_EQ(crawled.records.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const PageResult& record = crawled.records.at(origin + page_path(i));
    const bool both_ways = i < RenderChoice::kAgreements;
    EXPECT_EQ(record.rendered, both_ways);
    EXPECT_EQ(server.requests_for(page_path(i)), both_ways ? 2 : 1);
    EXPECT_EQ(record.metadata.title, "Page " + std::to_string(i));
    EXPECT_EQ(record.metadata.url, origin + page_path(i));
    EXPECT_NE(record.content.find("Words of page " + std::to_string(i)), std::string::npos);
  }
  EXPECT_EQ(crawled.records.at(origin + page_path(0)).links.internal.size(), 9u);
  EXPECT_EQ(crawled.stats.rendered_pages, 5);
  EXPECT_EQ(crawled.stats.plain_pages, 5);
  EXPECT_TRUE(crawled.stats.render_fallbacks.empty());
}

// The answers a plain request may get once its host goes plain: an HTTP error is counted as
// the browser's would be, a file that is no page is skipped for the same reason.
TEST(PlainRender, errors_and_files_that_are_no_page_come_out_as_in_the_browser) {
  test_support::LocalServer server;
  serve_site(server, 7, 1000);
  server.server().Get("/last.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<div id=\"content\"><p>Last</p><a href=\"/missing.html\">m</a>"
        "<a href=\"/doc.pdf\">d</a></div>",
        "text/html");
  });
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  ScraperSettings settings = auto_crawl(server);
  settings.crawl.urls = {origin + page_path(0), origin + "/last.html"};
  settings.crawl.depth = 1;
  auto crawled = crawl(settings);
  EXPECT_EQ(crawled.stats.errors["404"], 1);
  EXPECT_EQ(server.requests_for("/missing.html"), 1);
  EXPECT_EQ(crawled.skipped()[origin + "/doc.pdf"], "content type application/pdf");
  EXPECT_EQ(server.requests_for("/doc.pdf"), 1);
  EXPECT_GT(crawled.stats.plain_pages, 0);
}

// A script adds a link the plain answer lacks: the first page differs, and the host stays in
// the browser, with one line saying which page and what.
TEST(PlainRender, links_added_by_script_keep_the_host_in_the_browser) {
  test_support::LocalServer server;
  serve_site(server, 8, 0);
  auto crawled = crawl(auto_crawl(server));
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(crawled.records.size(), 8u);
  EXPECT_EQ(crawled.stats.errors["404"], 1);  // the script's link was followed
  for (const auto& [url, record] : crawled.records) EXPECT_EQ(record.rendered, true) << url;
  ASSERT_EQ(crawled.stats.render_fallbacks.size(), 1u);
  EXPECT_EQ(crawled.stats.render_fallbacks[0].url, origin + page_path(0));
  EXPECT_EQ(crawled.stats.render_fallbacks[0].what,
            "1 link only in the browser (internal " + origin + "/by-script.html)");
  int lines = 0;
  for (const auto& line : crawled.ui_lines)
    lines += line.rfind("Taking every page of 127.0.0.1:", 0) == 0;
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(crawled.stats.plain_pages, 0);
}

// A host that starts adding links by script half-way: the check of every 20th plain page finds
// it, and the host's later pages are taken in the browser.
TEST(PlainRender, the_twentieth_page_check_catches_a_host_that_changes) {
  const int count = 32;
  const int script_from = 12;
  test_support::LocalServer server;
  serve_site(server, count, script_from);
  auto crawled = crawl(auto_crawl(server));
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  // Pages 0-4 both ways, 5-23 plainly (the 1st to 19th plain pages), 24 checked both ways.
  const int checked = RenderChoice::kAgreements + RenderChoice::kCheckEvery - 1;
  ASSERT_EQ(crawled.stats.render_fallbacks.size(), 1u);
  EXPECT_EQ(crawled.stats.render_fallbacks[0].url, origin + page_path(checked));
  for (int i = 0; i < count; ++i) {
    const bool plain = i >= RenderChoice::kAgreements && i < checked;
    EXPECT_EQ(crawled.records.at(origin + page_path(i)).rendered, !plain) << i;
  }
}

namespace {

// Runs `body` with a page of a headless browser of its own.
template <typename Body>
void with_page(Body body) {
  runtime::EventLoop loop;
  browser::BrowserLayer layer;
  pid_t pid = 0;
  loop.run_until_complete([](runtime::EventLoop& loop, browser::BrowserLayer& layer, Body& body,
                             pid_t& pid) -> Awaitable<void> {
    auto browser = co_await layer.launch(browser::Visibility::Headless);
    pid = browser->pid();
    auto context = co_await browser->new_context();
    auto page = co_await context->new_page();
    co_await body(loop, *page);
    co_await page->close();
    co_await context->close();
    co_await browser->close();
  }(loop, layer, body, pid));
  EXPECT_TRUE(test_support::process_group_ends(pid));
}

}  // namespace

// The sign-in state goes along: the cookies the browser context holds for the page's host are
// sent, none of them to another host a redirect leads to, and what a plain answer sets or
// clears is kept in the context.
TEST(PlainRender, the_contexts_cookies_go_to_their_own_host_only) {
  test_support::LocalServer site, other;
  site.server().Get("/sign-in", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "session=s3cret; Path=/; HttpOnly");
    response.set_content("<p>signed in</p>", "text/html");
  });
  site.server().Get("/private", [](const httplib::Request& request, httplib::Response& response) {
    const bool signed_in = request.get_header_value("Cookie") == "session=s3cret";
    response.status = signed_in ? 200 : 403;
    response.set_content("<div id=\"content\"><p>private</p></div>", "text/html");
  });
  site.server().Get("/plain-sign-in", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "token=t1; Path=/");
    response.set_content("<p>hello</p>", "text/html");
  });
  site.server().Get("/plain-sign-out", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "token=; Max-Age=0; Path=/");
    response.set_content("<p>bye</p>", "text/html");
  });
  std::atomic<int> other_requests{0};
  std::string other_cookies;
  other.server().Get("/landing", [&](const httplib::Request& request, httplib::Response& response) {
    other_cookies += request.get_header_value("Cookie");
    ++other_requests;
    response.set_content("<p>landed</p>", "text/html");
  });
  site.start();
  other.start();
  const std::string origin = "http://127.0.0.1:" + std::to_string(site.port());
  // Another host name for the same machine: cookies are kept by host, not by address.
  const std::string away = "http://localhost:" + std::to_string(other.port()) + "/landing";
  site.server().Get("/away", [away](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(away, 302);
  });
  with_page([&](runtime::EventLoop& loop, browser::Page& page) -> Awaitable<void> {
    PlainFetcher fetcher(loop, "test agent", nullptr);
    PlainAnswer before =
        co_await fetcher.fetch(page, origin + "/private", std::chrono::seconds(10));
    EXPECT_EQ(before.response.status, 403);
    co_await page.navigate(origin + "/sign-in", 10000, browser::WaitUntil::Load);
    PlainAnswer after = co_await fetcher.fetch(page, origin + "/private", std::chrono::seconds(10));
    EXPECT_EQ(after.response.status, 200);
    EXPECT_TRUE(after.is_page());
    // What a plain answer sets is kept in the context, as the browser would keep it.
    co_await fetcher.fetch(page, origin + "/plain-sign-in", std::chrono::seconds(10));
    // The browser builds order cookies of the same path differently; the server sees both.
    const std::string both = co_await page.cookie_header(origin + "/");
    EXPECT_TRUE(both == "session=s3cret; token=t1" || both == "token=t1; session=s3cret") << both;
    co_await fetcher.fetch(page, origin + "/plain-sign-out", std::chrono::seconds(10));
    EXPECT_EQ(co_await page.cookie_header(origin + "/"), "session=s3cret");
    PlainAnswer moved = co_await fetcher.fetch(page, origin + "/away", std::chrono::seconds(10));
    EXPECT_EQ(moved.response.url, away);
    EXPECT_EQ(moved.html, "<p>landed</p>");
  });
  EXPECT_EQ(other_requests, 1);
  EXPECT_EQ(other_cookies, "");
}

// What each kind of answer comes to: the page itself, decoded; or what decides it alone (an
// error status, a file that is no page); or the reason only the browser can take it.
TEST(PlainRender, each_kind_of_answer_comes_to_a_page_a_status_or_the_browser) {
  struct Case {
    const char* path;
    int status;
    std::string html;           // expected page, when it is one
    std::string needs_browser;  // expected reason, or empty
  };
  test_support::LocalServer server;
  auto& http = server.server();
  http.Get("/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<p>fine</p>", "text/html; charset=utf-8");
  });
  http.Get("/latin", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<p>caf\xe9</p>", "text/html; charset=ISO-8859-1");
  });
  http.Get("/declared-in-meta", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<meta charset=\"windows-1252\"><p>\x93quoted\x94</p>", "text/html");
  });
  http.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/page", 301);
  });
  http.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/loop", 302);
  });
  for (int status : {404, 429, 503}) {
    http.Get("/status" + std::to_string(status),
             [status](const httplib::Request&, httplib::Response& response) {
               response.status = status;
               response.set_content("<p>no</p>", "text/html");
             });
  }
  http.Get("/file.pdf", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("%PDF-1.4", "application/pdf");
  });
  http.Get("/notes.txt", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("notes", "text/plain");
  });
  // 100 MB without a length: read until the cap, then abandoned.
  http.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "text/html", [sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
          static const std::string chunk(1 << 20, 'x');
          if (sent >= 100) {
            sink.done();
            return true;
          }
          ++sent;
          return sink.write(chunk.data(), chunk.size());
        });
  });
  // 1000 bytes announced, 10 sent, then the connection closes.
  http.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("<p>begun</p>", 12);
      return false;
    });
  });
  server.start();
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  const std::vector<Case> cases = {
      {"/page", 200, "<p>fine</p>", ""},
      {"/latin", 200, "<p>caf\xc3\xa9</p>", ""},
      {"/declared-in-meta", 200,
       "<meta charset=\"windows-1252\"><p>\xe2\x80\x9cquoted\xe2\x80\x9d</p>", ""},
      {"/moved", 200, "<p>fine</p>", ""},
      {"/loop", 302, "", "redirect (302)"},
      {"/status404", 404, "", ""},
      {"/status429", 429, "", ""},
      {"/status503", 503, "", ""},
      {"/file.pdf", 200, "", ""},
      {"/notes.txt", 200, "", "content type text/plain"},
      {"/huge", 200, "", "Response body larger than 67108864 bytes"},
      {"/cut", 200, "", "body cut short"},
  };
  with_page([&](runtime::EventLoop& loop, browser::Page& page) -> Awaitable<void> {
    PlainFetcher fetcher(loop, "test agent", nullptr);
    for (const auto& expected : cases) {
      SCOPED_TRACE(expected.path);
      PlainAnswer answer =
          co_await fetcher.fetch(page, origin + expected.path, std::chrono::seconds(20));
      if (expected.needs_browser.empty()) {
        EXPECT_EQ(answer.response.status, expected.status);
        EXPECT_EQ(answer.needs_browser, "");
      } else {
        EXPECT_EQ(answer.needs_browser.rfind(expected.needs_browser, 0), 0u)
            << answer.needs_browser;
      }
      EXPECT_EQ(answer.html, expected.html);
      EXPECT_EQ(answer.is_page(), !expected.html.empty());
    }
  });
}
