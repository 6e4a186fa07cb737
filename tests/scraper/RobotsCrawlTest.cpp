/*
 * Crawls small sites on a local server and checks that the crawler keeps to what they tell robots.
 * The site's handlers log the path and time of the requests they answer, and the tests hold that
 * log against the crawl's records, counters and failures. The same site is crawled first with the
 * robots options off, as a baseline, and then with robots rules and sitemaps on. The last test
 * uses a server of its own, whose robots.txt answers with an error. A page kept out by robots.txt
 * must be missing from the server's log as well as from the records, whereas one kept out by its
 * meta tag or header has to be fetched first.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "scraper/CrawlRun.h"
#include "scraper/StreamingScraper.h"
#include "support/LocalServer.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::scraper::test_crawl::crawl;
using quarn::scraper::test_crawl::Crawl;
using quarn::scraper::test_crawl::small_crawl;

namespace {

using Clock = std::chrono::steady_clock;

std::string gzip(const std::string& data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // zlib wrapper.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // `deflateBound` gives the largest size the output can reach, so the single `deflate` call with
  // `Z_FINISH` has room to end the stream.
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Cuts the spare room off: bytes left after the gzip trailer would be sent as part of the body.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string page(const std::string& head, const std::string& links) {
  return "<html><head>" + head + "</head><body><div id='content'>" + links + "</div></body></html>";
}

std::string link(const std::string& path) {
  return "<a href='" + path + "'>" + path + "</a> ";
}

// A site that says much to robots: a robots.txt with a group for everybody and one for us
// (wildcards, "$", an Allow inside a Disallow, a Crawl-delay of 1 s, three sitemaps), pages
// with each robots meta form and an X-Robots-Tag header, a rel="nofollow" anchor, a sitemap
// index pointing to a plain (served with Content-Encoding: gzip) and a gzip file (served as
// application/gzip) that list a page no link reaches, a malformed sitemap and an
// entity-expansion one.
class RobotsSite {
 public:
  // All routes are registered before `start()`. The handlers capture `this`, so the site must stay
  // where it was built while the server runs. Sitemap addresses are put together inside the
  // handlers, when a request arrives and the server is already up.
  RobotsSite() {
    auto& s = server_.server();
    s.Get("/robots.txt", [this](const httplib::Request& req, httplib::Response& res) {
      hit(req);
      robots_user_agent_ = req.get_header_value("User-Agent");
      // The group for `*` forbids everything, so a page can be recorded only if the crawler picks
      // its own group. There `/private/open` wins over `/private/` because the longer rule decides
      // (13 characters against 9), and `/secret` is a prefix that also covers `/secret-page`.
      res.set_content(
          "User-agent: *\nDisallow: /\n\n"
          "User-agent: quarn-indexer\nDisallow: /private/\nAllow: /private/open\n"
          "Disallow: /*.pdf$\nDisallow: /secret\nCrawl-delay: 1\n"
          "Sitemap: " +
              server_.url("/sitemap-index.xml") + "\nSitemap: " + server_.url("/broken.xml") +
              "\nSitemap: " + server_.url("/bomb.xml") + "\n",
          "text/plain");
    });
    serve("/", page("", link("/a") + link("/private/x") + link("/private/open") + link("/doc.pdf") +
                            link("/secret-page") + link("/noindex-meta") + link("/nofollow-meta") +
                            link("/none-meta") + link("/header-noindex") + link("/ours-noindex") +
                            "<a rel='external NoFollow' href='/nofollowed'>n</a>"));
    serve("/a", page("", link("/b")));
    // The `/from-...` leaves are each linked from one page only, so a request for one shows that
    // the links of that page were followed.
    for (const char* path : {"/b", "/private/x", "/private/open", "/secret-page", "/nofollowed",
                             "/from-noindex", "/from-nofollow", "/from-none", "/only-in-sitemap"})
      serve(path, page("", "leaf"));
    // `noindex` keeps the page out of the records but not its links: `/from-noindex` is still
    // expected.
    serve("/noindex-meta", page("<meta name='robots' content='noindex'>", link("/from-noindex")));
    serve("/nofollow-meta",
          page("<meta name='ROBOTS' content='index, nofollow'>", link("/from-nofollow")));
    // `none` stands for `noindex` and `nofollow` together, so both this page and `/from-none` stay
    // out.
    serve("/none-meta", page("<meta name='robots' content='none'>", link("/from-none")));
    serve("/ours-noindex", page("<meta name='quarn-indexer' content='noindex'>", ""));
    s.Get("/header-noindex", [this](const httplib::Request& req, httplib::Response& res) {
      hit(req);
      res.set_header("X-Robots-Tag", "noindex");
      res.set_content(page("", "leaf"), "text/html");
    });
    s.Get("/doc.pdf", [this](const httplib::Request& req, httplib::Response& res) {
      hit(req);
      res.set_content("%PDF-1.4\n", "application/pdf");
    });
    s.Get("/sitemap-index.xml", [this](const httplib::Request& req, httplib::Response& res) {
      hit(req);
      res.set_content("<?xml version='1.0'?><sitemapindex><sitemap><loc>" +
                          server_.url("/plain.xml") + "</loc></sitemap><sitemap><loc>" +
                          server_.url("/pages.xml.gz") + "</loc></sitemap></sitemapindex>",
                      "application/xml");
    });
    s.Get("/plain.xml", [this](const httplib::Request& req, httplib::Response& res) {
      hit(req);
      // The gzip here is a transfer matter, undone according to the header. `/pages.xml.gz` has no
      // such header, so its body is itself a gzip file that the sitemap reader must unpack.
      res.set_header("Content-Encoding", "gzip");
      // `/private/y` is disallowed and no page links to it, which shows that addresses from
      // sitemaps pass the robots rules too.
      res.set_content(gzip("<urlset><url><loc>" + server_.url("/a") + "</loc></url><url><loc>" +
                           server_.url("/private/y") + "</loc></url></urlset>"),
                      "application/xml");
    });
    s.Get("/pages.xml.gz", [this](const httplib::Request& req, httplib::Response& res) {
      hit(req);
      res.set_content(
          gzip("<urlset><url><loc>" + server_.url("/only-in-sitemap") + "</loc></url></urlset>"),
          "application/gzip");
    });
    s.Get("/broken.xml", [this](const httplib::Request& req, httplib::Response& res) {
      hit(req);
      // The closing `urlset` tag is left out. `/b` is also reached through `/a`, so the expected
      // records are the same whether or not this entry is used.
      res.set_content("<urlset><url><loc>" + server_.url("/b") + "</loc></url>", "text/xml");
    });
    s.Get("/bomb.xml", [this](const httplib::Request& req, httplib::Response& res) {
      hit(req);
      std::string entities = "<!ENTITY a0 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>";
      // Each entity refers ten times to the one before it, so `a1` holds 10 copies of `a0`, `a2`
      // 100, and `a9` a thousand million, from a document that is itself tiny.
      for (int i = 1; i < 10; ++i) {
        std::string refs;
        for (int j = 0; j < 10; ++j) refs += "&a" + std::to_string(i - 1) + ";";
        entities += "<!ENTITY a" + std::to_string(i) + " '" + refs + "'>";
      }
      res.set_content("<?xml version='1.0'?><!DOCTYPE urlset [" + entities +
                          "]><urlset><url><loc>" + server_.url("/") + "&a9;</loc></url></urlset>",
                      "application/xml");
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  // Returns a copy made under the lock, so a test can go through it while the server is still
  // running.
  std::map<std::string, std::vector<Clock::time_point>> hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }
  std::string robots_user_agent() {
    std::lock_guard lock(mutex_);
    return robots_user_agent_;
  }

 private:
  void serve(const std::string& path, std::string html) {
    // `html` is captured by value because the handler is called long after `serve` has returned.
    server_.server().Get(path, [this, html](const httplib::Request& req, httplib::Response& res) {
      hit(req);
      res.set_content(html, "text/html");
    });
  }
  void hit(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    hits_[req.path].push_back(Clock::now());
  }

  test_support::LocalServer server_;
  std::mutex mutex_;
  // Arrival times by path. A path that was not requested has no entry, which is what the
  // `count(path) == 0` checks rely on.
  std::map<std::string, std::vector<Clock::time_point>> hits_;
  std::string robots_user_agent_;
};

ScraperSettings settings_for(const std::string& start) {
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {start};
  // Two links deep is just enough: `/b` is reached from `/` through `/a`, and the `/from-...`
  // pages lie at the same distance.
  settings.crawl.depth = 2;
  settings.crawl.page_limit = 50;
  // With two workers, the Crawl-delay has to hold across both and not just within one.
  settings.crawl.workers = 2;
  settings.crawl.keep_workers = true;
  return settings;
}

std::set<std::string> urls(const RobotsSite& site, const std::vector<std::string>& paths) {
  std::set<std::string> all;
  for (const auto& path : paths) all.insert(site.url(path));
  return all;
}

bool is_page_path(const std::string& path) {
  // `.xml` is looked for anywhere in the path, so `/pages.xml.gz` is left out as well.
  return path != "/robots.txt" && path != "/favicon.ico" && path.find(".xml") == std::string::npos;
}

}  // namespace

// The baseline shows that every page missing from the next test's records is missing because of
// the options: all 15 linked HTML pages are recorded here, `/nofollowed` included.
TEST(RobotsCrawl, without_the_options_the_site_is_crawled_as_before) {
  RobotsSite site;
  Crawl outcome = crawl(settings_for(site.url("/")));
  EXPECT_EQ(
      outcome.recorded,
      urls(site, {"/", "/a", "/b", "/private/x", "/private/open", "/secret-page", "/noindex-meta",
                  "/nofollow-meta", "/none-meta", "/header-noindex", "/ours-noindex", "/nofollowed",
                  "/from-noindex", "/from-nofollow", "/from-none"}));
  EXPECT_EQ(outcome.stats.not_pages_skipped, 1);  // the PDF
  EXPECT_EQ(outcome.stats.robots_txt_skipped + outcome.stats.robots_meta_skipped, 0);
  // With the options off, robots.txt is not even asked for, and `/only-in-sitemap` stays unknown
  // since no page links to it.
  auto hits = site.hits();
  for (const char* path : {"/robots.txt", "/sitemap-index.xml", "/only-in-sitemap"})
    EXPECT_EQ(hits.count(path), 0u) << path;
}

TEST(RobotsCrawl, robots_rules_and_sitemaps_record_exactly_the_allowed_indexable_pages) {
  RobotsSite site;
  ScraperSettings settings = settings_for(site.url("/"));
  settings.crawl.respect_robots = true;
  settings.crawl.use_sitemaps = true;
  Crawl outcome = crawl(settings);

  // `/nofollow-meta` is recorded although its links are not followed, and `/only-in-sitemap` can
  // have come only from the gzip file.
  EXPECT_EQ(outcome.recorded, urls(site, {"/", "/a", "/b", "/private/open", "/nofollow-meta",
                                          "/from-noindex", "/only-in-sitemap"}));
  // `/private/y` is disallowed too, but it is known only from a sitemap and is not counted as a
  // skip.
  EXPECT_EQ(outcome.stats.robots_txt_skipped, 3);   // /private/x, /doc.pdf, /secret-page
  EXPECT_EQ(outcome.stats.robots_meta_skipped, 4);  // noindex, none, quarn-indexer, header
  // Skipped pages count as attempts, so the total holds only if each attempt ends as crawled,
  // failed or skipped.
  EXPECT_EQ(outcome.stats.total_attempted,
            outcome.stats.successfully_crawled + outcome.stats.failed + outcome.stats.skipped());

  std::map<std::string, std::string> skipped;
  // Skips come in the same list as failures and are told apart by having a reason. The reason also
  // separates header from meta, which the counter above adds together as 4.
  for (const auto& failure : outcome.failures)
    if (failure.skipped) skipped[failure.url] = *failure.skipped;
  EXPECT_EQ(skipped, (std::map<std::string, std::string>{
                         {site.url("/private/x"), "robots.txt"},
                         {site.url("/doc.pdf"), "robots.txt"},
                         {site.url("/secret-page"), "robots.txt"},
                         {site.url("/noindex-meta"), "robots meta noindex"},
                         {site.url("/none-meta"), "robots meta noindex"},
                         {site.url("/ours-noindex"), "robots meta noindex"},
                         {site.url("/header-noindex"), "X-Robots-Tag noindex"},
                     }));
  // Both counts are expected in one UI entry with a line break inside, not in two entries.
  EXPECT_NE(std::find(outcome.ui_lines.begin(), outcome.ui_lines.end(),
                      "Skipped by robots.txt: 3\nSkipped by robots meta: 4"),
            outcome.ui_lines.end());

  auto hits = site.hits();
  // Read once, with the crawl's identity; disallowed and unfollowed pages never requested.
  EXPECT_EQ(hits["/robots.txt"].size(), 1u);
  EXPECT_NE(site.robots_user_agent().find("Chrome/120.0.0.0"), std::string::npos);
  for (const char* path : {"/private/x", "/doc.pdf", "/secret-page", "/nofollowed",
                           "/from-nofollow", "/from-none", "/private/y"})
    EXPECT_EQ(hits.count(path), 0u) << path;
  // One request each, also for the malformed and the expanding sitemap: neither is tried again.
  for (const char* path :
       {"/sitemap-index.xml", "/plain.xml", "/pages.xml.gz", "/broken.xml", "/bomb.xml"})
    EXPECT_EQ(hits[path].size(), 1u) << path;

  // The Crawl-delay of 1 s holds between the page starts, as the server saw them.
  std::vector<Clock::time_point> starts;
  // `hits` is ordered by path, so the collected times are not in order of time.
  for (const auto& [path, times] : hits)
    if (is_page_path(path)) starts.insert(starts.end(), times.begin(), times.end());
  quarn::scraper::test_crawl::expect_spaced_by(starts, 1);
}

TEST(RobotsCrawl, a_robots_txt_server_error_allows_nothing_on_that_host) {
  test_support::LocalServer server;
  std::mutex mutex;
  std::set<std::string> requested;
  server.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      // The lock is held only for the insert and released before the answer is built.
      std::lock_guard lock(mutex);
      requested.insert(req.path);
    }
    if (req.path == "/robots.txt") {
      res.status = 503;
      return;
    }
    // Any other path gets a good page with a further link, so a crawler that went on despite the
    // 503 would show up both in the records and in `requested`.
    res.set_content(page("", link("/next")), "text/html");
  });
  server.start();
  ScraperSettings settings = settings_for(server.url("/"));
  settings.crawl.respect_robots = true;
  Crawl outcome = crawl(settings);
  EXPECT_TRUE(outcome.recorded.empty());
  // The start page is itself the one attempt, and it ends as a robots.txt skip, not as a failure.
  EXPECT_EQ(outcome.stats.robots_txt_skipped, 1);
  EXPECT_EQ(outcome.stats.total_attempted, 1);
  // The server is still running here, so its handlers could yet write to the set.
  std::lock_guard lock(mutex);
  EXPECT_EQ(requested, (std::set<std::string>{"/robots.txt"}));
}
