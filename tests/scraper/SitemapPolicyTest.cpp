/*
 * Crawls small local sites in the shared browser and checks which sitemaps are read, which are
 * refused and how long a crawl lets itself be held up by them. Each test registers its handlers,
 * starts the server, takes its settings from sitemap_settings() and hands them to crawl(), which
 * returns the recorded URLs together with the captured console text. Refusals are checked from
 * both sides, by the requests the servers counted and by the warnings written. The timing tests
 * steer the order of events with atomic flags shared between the server threads and the test: a
 * handler holds its answer until a record, another request or the end of the crawl sets its flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "CrawlBrowser.h"
#include "SmallCrawl.h"
#include "log/ConsoleLog.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::runtime::StreamControl;
using quarn::scraper::test_crawl::small_crawl;
using test_support::LocalServer;

namespace {

// Bounds every wait on a flag. If the awaited event never comes, the handler still answers after
// 20 s and the test fails on its expectations instead of hanging.
constexpr std::chrono::seconds kLongestHold{20};

std::string page(const std::string& body) {
  return "<html><body><div id='content'>" + body + "</div></body></html>";
}

// The URLs go in unescaped, so they must hold no `&` or `<`. An empty list gives a valid file
// without entries.
std::string urlset(const std::vector<std::string>& pages) {
  std::string xml = "<?xml version='1.0'?><urlset>";
  for (const auto& url : pages) xml += "<url><loc>" + url + "</loc></url>";
  return xml + "</urlset>";
}

// Entries are <sitemap> elements, not <url>: each names a further file to read, not a page to
// crawl.
std::string sitemap_index(const std::vector<std::string>& sitemaps) {
  std::string xml = "<?xml version='1.0'?><sitemapindex>";
  for (const auto& url : sitemaps) xml += "<sitemap><loc>" + url + "</loc></sitemap>";
  return xml + "</sitemapindex>";
}

// The body is copied now and sent unchanged later. Bodies that contain a server's own address are
// built inside a handler instead, at request time, when the server is running.
void serve(LocalServer& server, const std::string& path, const std::string& body,
           const std::string& type) {
  server.server().Get(path, [body, type](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, type);
  });
}

// Waits on a server thread, at most kLongestHold, until `flag` is set; true when it was.
bool hold_until(const LocalServer& server, const std::atomic<bool>& flag) {
  // The steady clock keeps the limit right even if the system time is changed meanwhile.
  auto until = std::chrono::steady_clock::now() + kLongestHold;
  while (!flag && std::chrono::steady_clock::now() < until)
    server.hold_for(std::chrono::milliseconds(20));
  // Reads the flag once more, so one set just as the time ran out still counts.
  return flag;
}

struct Crawl {
  std::set<std::string> recorded;
  std::string console;
};

// Crawls in the shared browser; `on_record` sees each record as the consumer gets it and says
// whether the stream goes on.
Crawl crawl(ScraperSettings settings, test_crawl::RecordCheck on_record = nullptr) {
  Crawl outcome;
  log::ConsoleLog::configure();
  ::testing::internal::CaptureStderr();
  auto crawled =
      test_crawl::CrawlBrowser::shared().crawl(std::move(settings), {}, std::move(on_record));
  outcome.console = ::testing::internal::GetCapturedStderr();
  outcome.recorded = std::move(crawled.recorded);
  return outcome;
}

// The depth stays 0 from small_crawl(), so a recorded page other than `start` can only have come
// from a sitemap. The limit of 20 leaves room for such pages.
ScraperSettings sitemap_settings(const std::string& start) {
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {start};
  settings.crawl.page_limit = 20;
  settings.crawl.workers = 2;
  settings.crawl.use_sitemaps = true;
  return settings;
}

// The added newline ties the match to the end of a line: a message that goes on after `line` is
// not taken for it.
bool has_line(const Crawl& outcome, const std::string& line) {
  return outcome.console.find(line + "\n") != std::string::npos;
}

}  // namespace

TEST(SitemapPolicy, sitemaps_and_index_entries_off_the_start_urls_origin_are_never_requested) {
  LocalServer site;
  LocalServer other;  // another port of the same loopback address
  // The same server under another host name.
  auto elsewhere = [&site] { return "http://localhost:" + std::to_string(site.port()); };
  // Different ways of being off the origin: another port, another host name for the same machine,
  // schemes that are not HTTP, and a foreign address.
  auto refused = [&] {
    return std::vector<std::string>{other.url("/other-port.xml"), elsewhere() + "/other-host.xml",
                                    "file:///etc/hostname", "data:text/xml,<urlset/>",
                                    "http://169.254.169.254/latest/meta-data/"};
  };
  auto refused_children = [&] {
    return std::vector<std::string>{other.url("/child-other-port.xml"),
                                    elsewhere() + "/child-other-host.xml"};
  };
  // The site's own index comes last, after five refused entries, so reading it also shows that a
  // refusal does not end the list.
  site.server().Get("/robots.txt", [&](const httplib::Request&, httplib::Response& res) {
    std::string robots;
    for (const auto& url : refused()) robots += "Sitemap: " + url + "\n";
    res.set_content(robots + "Sitemap: " + site.url("/index.xml") + "\n", "text/plain");
  });
  site.server().Get("/index.xml", [&](const httplib::Request&, httplib::Response& res) {
    std::vector<std::string> children = refused_children();
    // Here the good entry comes first: /pages.xml, then the two refused children.
    children.insert(children.begin(), site.url("/pages.xml"));
    res.set_content(sitemap_index(children), "application/xml");
  });
  site.server().Get("/pages.xml", [&](const httplib::Request&, httplib::Response& res) {
    // An allowed sitemap may still list a page elsewhere; that page must be neither recorded nor
    // requested.
    res.set_content(urlset({site.url("/listed"), other.url("/page-on-other-port")}),
                    "application/xml");
  });
  serve(site, "/", page("start"), "text/html");
  serve(site, "/listed", page("listed"), "text/html");
  site.count_requests();
  other.count_requests();
  site.start();
  other.start();

  ScraperSettings settings = sitemap_settings(site.url("/"));
  // Needed for the check on the other port: a listed page accepted from there would first cost a
  // request for that port's robots.txt.
  settings.crawl.respect_robots = true;
  Crawl outcome = crawl(settings);

  EXPECT_EQ(outcome.recorded, (std::set<std::string>{site.url("/"), site.url("/listed")}));
  // Fetched once, though it supplies both the crawl rules and the sitemap addresses.
  EXPECT_EQ(site.requests_for("/robots.txt"), 1);
  EXPECT_EQ(site.requests_for("/index.xml"), 1);
  EXPECT_EQ(site.requests_for("/pages.xml"), 1);
  // `localhost` leads to the same server, so a request that slipped through under that name would
  // be counted on `site`, not on `other`.
  for (const char* path : {"/other-host.xml", "/child-other-host.xml"})
    EXPECT_EQ(site.requests_for(path), 0) << path;
  // Nothing at all reached the other port, not even for the robots.txt of a listed page.
  for (const char* path :
       {"/robots.txt", "/other-port.xml", "/child-other-port.xml", "/page-on-other-port"})
    EXPECT_EQ(other.requests_for(path), 0) << path;

  const std::string origin = "http://127.0.0.1:" + std::to_string(site.port());
  for (const auto& url : refused())
    EXPECT_TRUE(has_line(outcome, "WARNING:crawler.scraper:Sitemap " + url + " skipped: not on " +
                                      origin + ", where the start URL is"))
        << url << "\n"
        << outcome.console;
  // Children of an index are measured against the index's origin, not the start URL's, and the
  // warning says so. Here both are the same origin.
  for (const auto& url : refused_children())
    EXPECT_TRUE(has_line(outcome, "WARNING:crawler.scraper:Sitemap " + url + " skipped: not on " +
                                      origin + ", where its index is"))
        << url << "\n"
        << outcome.console;
}

// `to` is called at each request and not at registration, so the target can name an address of a
// running server.
void redirect(LocalServer& server, const std::string& path, std::function<std::string()> to) {
  server.server().Get(
      path, [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to(), 302); });
}

// The files are read with the crawl's cookies, so a redirect is followed only on the file's own
// host: a robots.txt or a sitemap that sends the tab elsewhere (here another port) is a file
// not read, and nothing reaches the other server.
TEST(SitemapPolicy, robots_txt_and_sitemaps_follow_redirects_only_on_their_own_host) {
  // Shared by both blocks below, and its counts are checked once at the end. It has no handlers:
  // the test only asks whether anything arrives.
  LocalServer other;
  other.count_requests();
  other.start();
  {
    SCOPED_TRACE("a sitemap redirected elsewhere, others moved on the site");
    LocalServer site;
    redirect(site, "/robots.txt", [&] { return site.url("/robots-moved.txt"); });
    site.server().Get("/robots-moved.txt", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content("User-agent: *\nAllow: /\nSitemap: " + site.url("/off.xml") +
                          "\nSitemap: " + site.url("/moved.xml") + "\n",
                      "text/plain");
    });
    redirect(site, "/off.xml", [&] { return other.url("/sitemap.xml"); });
    // A target without a host stays on the server that sent it, so this redirect must be followed.
    redirect(site, "/moved.xml", [] { return "/pages.xml"; });
    site.server().Get("/pages.xml", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(urlset({site.url("/listed")}), "application/xml");
    });
    serve(site, "/", page("start"), "text/html");
    serve(site, "/listed", page("listed"), "text/html");
    site.start();
    ScraperSettings settings = sitemap_settings(site.url("/"));
    settings.crawl.respect_robots = true;
    Crawl outcome = crawl(settings);
    EXPECT_EQ(outcome.recorded, (std::set<std::string>{site.url("/"), site.url("/listed")}));
    EXPECT_NE(outcome.console.find("a redirect off the site to " + other.url("/sitemap.xml") +
                                   " was not followed"),
              std::string::npos)
        << outcome.console;
  }
  {
    SCOPED_TRACE("robots.txt redirected elsewhere");
    LocalServer site;
    redirect(site, "/robots.txt", [&] { return other.url("/robots.txt"); });
    serve(site, "/", page("start"), "text/html");
    site.start();
    ScraperSettings settings = sitemap_settings(site.url("/"));
    settings.crawl.respect_robots = true;
    Crawl outcome = crawl(settings);
    // Not read is no answer: nothing of the site is taken for allowed.
    EXPECT_EQ(outcome.recorded, std::set<std::string>{});
    EXPECT_NE(outcome.console.find("a redirect off the site to " + other.url("/robots.txt") +
                                   " was not followed"),
              std::string::npos)
        << outcome.console;
  }
  for (const char* path : {"/robots.txt", "/sitemap.xml"})
    EXPECT_EQ(other.requests_for(path), 0) << path;
}

TEST(SitemapPolicy, start_urls_that_fill_the_limit_read_no_sitemap) {
  LocalServer site;
  site.count_requests();
  serve(site, "/", page("start"), "text/html");
  site.start();
  ScraperSettings settings = sitemap_settings(site.url("/"));
  // The single start URL uses up the whole limit, so no URL from a sitemap could be queued.
  settings.crawl.page_limit = 1;
  Crawl outcome = crawl(settings);
  EXPECT_EQ(outcome.recorded, std::set<std::string>{site.url("/")});
  EXPECT_EQ(site.requests_for("/robots.txt"), 0);
  EXPECT_EQ(site.requests_for("/sitemap.xml"), 0);
}

// The sitemap is held until the crawl's first record has arrived: a crawl that read its
// sitemaps before loading any page would get it only once the hold ran out. With robots.txt
// obeyed, the first page waits for the site's robots.txt, which the sitemap reading has asked
// for first (it answers after a second, so that the page asks for it meanwhile): the page
// must not then wait for the sitemaps as well.
TEST(SitemapPolicy, a_slow_sitemap_holds_back_neither_the_first_page_nor_its_own_pages) {
  struct Case {
    const char* name;
    bool keep_workers;
    bool respect_robots;
  };
  // When workers end at an empty queue, the start page is finished while the sitemap is still
  // held. /listed then arrives with nothing else left to do, and it must be crawled all the same.
  for (const Case& c : {Case{"workers end when idle", false, false},
                        Case{"keep_workers", true, false}, Case{"robots.txt obeyed", true, true}}) {
    SCOPED_TRACE(c.name);
    // Declared before the server, so that they outlive its handlers.
    std::atomic<bool> first_record{false};
    // `first_record` alone would prove nothing, since it is set in the end even when the sitemaps
    // are read first. This flag keeps what hold_until() returned: true if a record ended the hold,
    // false if the 20 s ran out.
    std::atomic<bool> released_by_record{false};
    LocalServer site;
    site.server().Get("/robots.txt", [&](const httplib::Request&, httplib::Response& res) {
      site.hold_for(std::chrono::seconds(1));
      res.set_content("User-agent: *\nAllow: /\n", "text/plain");
    });
    // No robots.txt in this test names a sitemap, so the crawl looks for one at this usual
    // address.
    site.server().Get("/sitemap.xml", [&](const httplib::Request&, httplib::Response& res) {
      released_by_record = hold_until(site, first_record);
      res.set_content(urlset({site.url("/listed")}), "application/xml");
    });
    serve(site, "/", page("start"), "text/html");
    serve(site, "/listed", page("listed"), "text/html");
    site.start();

    ScraperSettings settings = sitemap_settings(site.url("/"));
    settings.crawl.keep_workers = c.keep_workers;
    settings.crawl.respect_robots = c.respect_robots;
    Crawl outcome = crawl(settings, [&](const PageResult&) {
      first_record = true;
      return StreamControl::Continue;
    });
    EXPECT_TRUE(released_by_record);
    EXPECT_EQ(outcome.recorded, (std::set<std::string>{site.url("/"), site.url("/listed")}));
  }
}

// The flags force one order: the sitemap request arrives and is held, only then does the start
// page answer, its record makes the consumer return Stop, and crawl() must return with the sitemap
// still unanswered.
TEST(SitemapPolicy, a_stop_ends_the_sitemap_reading_without_waiting_for_it) {
  std::atomic<bool> sitemap_asked{false};
  std::atomic<bool> crawl_over{false};
  std::atomic<bool> sitemap_answered{false};
  LocalServer site;
  site.server().Get("/sitemap.xml", [&](const httplib::Request&, httplib::Response& res) {
    sitemap_asked = true;
    hold_until(site, crawl_over);
    // Set after the hold, so it stays false as long as the sitemap is being held. A crawl that
    // waited for the file would outlast the 20 s and find it true.
    sitemap_answered = true;
    res.set_content(urlset({site.url("/listed")}), "application/xml");
  });
  // The first page answers once the sitemap is being read, so the Stop finds it in flight.
  site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    // If the sitemap is never asked for, the page still answers after 20 s, and the check of
    // `sitemap_asked` below fails.
    hold_until(site, sitemap_asked);
    res.set_content(page("start"), "text/html");
  });
  site.start();

  Crawl outcome =
      crawl(sitemap_settings(site.url("/")), [](const PageResult&) { return StreamControl::Stop; });
  // Must be read before `crawl_over` is set, because that releases the handler which sets this
  // flag.
  EXPECT_FALSE(sitemap_answered);
  crawl_over = true;
  EXPECT_TRUE(sitemap_asked);
  EXPECT_EQ(outcome.recorded, std::set<std::string>{site.url("/")});
}

TEST(SitemapPolicy, sitemaps_not_read_within_the_time_limit_are_dropped_with_one_warning) {
  std::atomic<bool> crawl_over{false};
  LocalServer site;
  site.server().Get("/sitemap.xml", [&](const httplib::Request&, httplib::Response& res) {
    hold_until(site, crawl_over);
    res.set_content(urlset({site.url("/listed")}), "application/xml");
  });
  serve(site, "/", page("start"), "text/html");
  serve(site, "/listed", page("listed"), "text/html");
  site.start();

  ScraperSettings settings = sitemap_settings(site.url("/"));
  // One second against a hold of up to 20 s: the limit passes while the only sitemap is still
  // unanswered.
  settings.sitemap_time_limit = 1;
  Crawl outcome = crawl(settings);
  // Set only once the crawl has returned, so the sitemap cannot arrive during it; it then frees
  // the server thread from its hold.
  crawl_over = true;
  EXPECT_EQ(outcome.recorded, std::set<std::string>{site.url("/")});
  EXPECT_TRUE(has_line(outcome,
                       "WARNING:crawler.scraper:Sitemap reading took longer than 1.00 s: the "
                       "sitemaps not yet read are dropped"))
      << outcome.console;
  // Sitemaps dropped for time get no line of their own, unlike those refused for their origin,
  // whose warnings contain this text.
  EXPECT_EQ(outcome.console.find(" skipped: "), std::string::npos) << outcome.console;
}
