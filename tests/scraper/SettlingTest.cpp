// Pages that never settle: a renderer stuck in a script, a body that breaks off, a page whose
// network never goes quiet, and the resources a crawl may refuse to load at all.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "browser/BrowserLayer.h"
#include "runtime/EventLoop.h"
#include "scraper/CrawlRun.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::runtime::Awaitable;
using quarn::runtime::StreamControl;
using quarn::scraper::test_crawl::small_crawl;

namespace {

// Nothing is escaped: the three texts go in as markup, which is how callers pass scripts, links
// and styles.
std::string html_page(const std::string& title, const std::string& body,
                      const std::string& head = "") {
  return "<!DOCTYPE html><html><head><title>" + title + "</title>" + head + "</head><body>" + body +
         "</body></html>";
}

// Serves one page for each way of not settling. The handlers hold `this` or their own copies of
// the bodies and run on server threads, so the constructor registers them all before start().
class UnsettledSite {
 public:
  UnsettledSite() {
    auto& s = server_.server();
    // Requests that never get an answer each hold a thread of the server.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.count_requests();
    // Matches any number, so it serves both the ordinary page of a crawl and the link targets /o/1
    // to /o/4. small_crawl() leaves the depth at 0, so those targets show up as links in a record
    // and are not followed.
    page(R"(/o/\d+)", html_page("ordinary", "<div id='content'>text</div>"));
    // The content stands before the script, yet the endless loop keeps the renderer's main thread,
    // so the tab can answer nothing after it.
    page(R"(/busy/\d+)",
         html_page("busy", "<div id='content'>busy</div><script>while (true) {}</script>"));
    // One fetch every 100 ms puts about five requests into the 500 ms idle wait used below. The
    // random query makes each address new, so no answer comes from the cache.
    page("/polling",
         html_page("polling",
                   "<div id='content'><a href='/o/1'>one</a></div><script>"
                   "setInterval(() => fetch('/tick?' + Math.random()), 100);</script>"));
    page("/tick", "tick");
    // The picture's request stays open for ten minutes, far past the 60 s page timeout of its
    // test, so the page's load never finishes.
    page("/hung-image", html_page("hung image",
                                  "<div id='content'><a href='/o/2'>two</a>"
                                  "<img src='/never.png'></div>"));
    s.Get("/never.png", [this](const httplib::Request&, httplib::Response& res) {
      server_.hold_for(std::chrono::minutes(10));
      res.set_content("", "image/png");
    });
    // One resource of each type that the last test blocks. The paragraph uses the font because a
    // browser fetches a font face only when some text needs it, and `muted` lets the video start
    // without a click.
    page("/media",
         html_page(
             "media",
             "<div id='content'><a href='/o/3'>three</a><img src='/m/pic.png'>"
             "<video src='/m/clip.mp4' autoplay muted></video>"
             "<p style=\"font-family: 'Remote'\">text in a remote font</p></div>",
             "<style>@font-face { font-family: 'Remote'; src: url('/m/font.woff2'); }</style>"));
    for (const char* path : {"/m/pic.png", "/m/clip.mp4", "/m/font.woff2"}) {
      s.Get(path, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(16, '\0'), "application/octet-stream");
      });
    }
    // Announces far more than it sends, then closes the connection.
    s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      const std::string part =
          "<!DOCTYPE html><html><head><title>cut</title></head><body>"
          "<div id='content'>partial <a href='/o/4'>four</a> " +
          std::string(200, 'x');
      // The length promised is 100000 bytes more than `part`. The provider writes `part` at offset
      // 0 and returns false, which makes httplib give up the response. It holds its own copy of
      // `part`, since it runs after the handler has returned.
      res.set_content_provider(part.size() + 100000, "text/html",
                               [part](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(part.data(), part.size());
                                 return false;
                               });
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  int hits(const std::string& path) const { return server_.requests_for(path); }

 private:
  // The handler keeps a copy of `html`, because it answers long after this call. httplib matches
  // the pattern against the path without its query, so /tick also answers /tick?0.5.
  void page(const std::string& pattern, std::string html) {
    server_.server().Get(pattern, [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html");
    });
  }

  test_support::LocalServer server_;
};

using quarn::scraper::test_crawl::crawl;

// Takes internal links only; as a set it ignores their order and repeats.
std::set<std::string> hrefs(const PageResult& record) {
  std::set<std::string> links;
  for (const auto& link : record.links.internal) links.insert(link.href);
  return links;
}

}  // namespace

TEST(Settling, a_worker_whose_renderer_never_yields_gets_a_new_tab_for_the_next_page) {
  UnsettledSite site;
  ScraperSettings settings = small_crawl();
  // One worker: the busy page is followed by an ordinary one in the same worker.
  settings.crawl.urls = {site.url("/busy/0"), site.url("/o/0")};
  settings.crawl.workers = 1;
  settings.crawl.page_limit = 20;
  settings.crawl.page_timeout = std::chrono::milliseconds(1500);
  // Keeps the pauses between attempts short: they double, so about 0.05 s and then 0.1 s.
  settings.retry_backoff_base = 0.05;
  // A browser of its own: a renderer stuck in a script may outlive its tab for a while.
  auto crawled = test_crawl::crawl_alone(settings);
  EXPECT_EQ(crawled.records.count(site.url("/o/0")), 1u);
  EXPECT_EQ(crawled.records.count(site.url("/busy/0")), 0u);
  EXPECT_EQ(crawled.stats.successfully_crawled, 1);
  EXPECT_EQ(crawled.stats.failed, 1);
  // Three attempts ask for the page at least once each. An attempt may navigate twice, so no upper
  // bound is given.
  EXPECT_GE(site.hits("/busy/0"), 3);
}

TEST(Settling, a_body_that_breaks_off_is_taken_at_once_with_what_arrived) {
  UnsettledSite site;
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {site.url("/cut")};
  settings.crawl.workers = 1;
  settings.crawl.page_timeout = std::chrono::milliseconds(30000);
  auto crawled = crawl(settings);
  // ASSERT and not EXPECT: at() below would throw if the record were missing.
  ASSERT_EQ(crawled.records.count(site.url("/cut")), 1u);
  const PageResult& record = crawled.records.at(site.url("/cut"));
  EXPECT_NE(record.content.find("partial"), std::string::npos);
  EXPECT_EQ(hrefs(record), std::set<std::string>{site.url("/o/4")});
  // Taken from its first navigation: no second one, no retry.
  EXPECT_EQ(site.hits("/cut"), 1);
}

TEST(Settling, an_idle_wait_takes_pages_whose_network_never_rests_once) {
  UnsettledSite site;
  struct Case {
    const char* path;
    const char* link;
  };
  const std::vector<Case> cases = {{"/polling", "/o/1"}, {"/hung-image", "/o/2"}};
  ScraperSettings settings = small_crawl();
  for (const auto& c : cases) settings.crawl.urls.push_back(site.url(c.path));
  settings.crawl.workers = 2;
  settings.crawl.page_timeout = std::chrono::milliseconds(60000);
  browser::ContextOptions options;
  // The network must rest this long for the page to count as idle, which neither page in `cases`
  // ever allows.
  options.idle_wait = std::chrono::milliseconds(500);
  auto crawled = crawl(settings, options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(crawled.records.count(site.url(c.path)), 1u);
    EXPECT_EQ(hrefs(crawled.records.at(site.url(c.path))), std::set<std::string>{site.url(c.link)});
    // A page given up at its timeout would be loaded again, so a single request shows that the
    // first load was accepted.
    EXPECT_EQ(site.hits(c.path), 1);
  }
  EXPECT_EQ(crawled.stats.failed, 0);
}

TEST(Settling, blocked_resource_types_are_never_asked_for_and_the_record_is_whole) {
  struct Case {
    std::set<std::string> blocked;
    bool requested;
  };
  // The unblocked case is the control: it proves that the picture is asked for when allowed, so
  // zero requests in the other case come from the blocking.
  const std::vector<Case> cases = {{{}, true}, {{"image", "media", "font"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked.empty() ? "nothing blocked" : "images, media and fonts blocked");
    // A new site for each case, so that the request counts start at zero.
    UnsettledSite site;
    ScraperSettings settings = small_crawl();
    settings.crawl.urls = {site.url("/media")};
    settings.crawl.workers = 1;
    browser::ContextOptions options;
    options.blocked_resource_types = c.blocked;
    auto crawled = crawl(settings, options);
    ASSERT_EQ(crawled.records.count(site.url("/media")), 1u);
    const PageResult& record = crawled.records.at(site.url("/media"));
    // The page is sent with single quotes and looked up with double ones: the content is the
    // browser's serialized document. The tag must stay in it even when its picture is refused.
    EXPECT_NE(record.content.find("<img src=\"/m/pic.png\">"), std::string::npos);
    EXPECT_EQ(hrefs(record), std::set<std::string>{site.url("/o/3")});
    EXPECT_EQ(site.hits("/m/pic.png") > 0, c.requested);
    // Only the blocked case says anything about the video and the font; without blocking, their
    // requests are not required.
    if (!c.requested) {
      EXPECT_EQ(site.hits("/m/clip.mp4"), 0);
      EXPECT_EQ(site.hits("/m/font.woff2"), 0);
    }
    EXPECT_EQ(crawled.stats.failed, 0);
  }
}
