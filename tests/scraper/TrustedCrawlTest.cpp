#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "scraper/CrawlRun.h"
#include "support/LocalServer.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::scraper::test_crawl::crawl;
using quarn::scraper::test_crawl::Crawl;
using quarn::scraper::test_crawl::expect_spaced_by;
using quarn::scraper::test_crawl::small_crawl;

namespace {

std::string page(const std::string& head, const std::string& body) {
  return "<html><head>" + head + "</head><body><div id='content'>" + body + "</div></body></html>";
}

std::string link(const std::string& path) {
  return "<a href='" + path + "'>" + path + "</a> ";
}

std::string canonical(const std::string& href) {
  return "<link rel='canonical' href='" + href + "'>";
}

// A site that tempts a crawl out of its rules: canonical links into an excluded area and into
// a path robots.txt disallows, two pages naming each other, one naming a missing page, and
// redirects into a disallowed path of its own and of another site.
class TemptingSite {
 public:
  TemptingSite() {
    other_.count_requests();
    other_.server().Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("User-agent: *\nDisallow: /secret/\n", "text/plain");
    });
    other_.server().Get("/secret/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("", "elsewhere"), "text/html");
    });
    other_.start();

    server_.count_requests();
    auto& s = server_.server();
    s.Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("User-agent: *\nDisallow: /secret/\n", "text/plain");
    });
    serve("/start",
          page("", link("/pub/a") + link("/loop-a") + link("/to-missing") + link("/to-disallowed") +
                       link("/pub/go") + link("/pub/ok") + link("/pub/away")));
    serve("/pub/a", page(canonical("/private/secret"), "a"));
    serve("/private/secret", page("", "secret"));
    serve("/loop-a", page(canonical("/loop-b"), "loop"));
    serve("/loop-b", page(canonical("/loop-a"), "loop"));
    serve("/to-missing", page(canonical("/missing"), "orphan"));
    serve("/to-disallowed", page(canonical("/secret/canon"), "hidden canon"));
    serve("/secret/canon", page("", "hidden canon"));
    serve("/secret/target", page("", "target"));
    serve("/pub/landing", page("", "landing"));
    redirect("/pub/go", "/secret/target");
    redirect("/pub/ok", "/pub/landing");
    redirect("/pub/away", other_.url("/secret/x"));
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  std::string other_url(const std::string& path) const { return other_.url(path); }
  int requests_for(const std::string& path) const { return server_.requests_for(path); }
  int other_requests_for(const std::string& path) const { return other_.requests_for(path); }

 private:
  void serve(const std::string& path, std::string html) {
    server_.server().Get(path, [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html");
    });
  }
  void redirect(const std::string& path, std::string target) {
    server_.server().Get(path, [target](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(target, 302);
    });
  }

  test_support::LocalServer server_;
  test_support::LocalServer other_;
};

ScraperSettings settings_for(const std::string& start) {
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {start};
  settings.crawl.depth = 1;
  settings.crawl.page_limit = 50;
  settings.crawl.workers = 2;
  settings.crawl.keep_workers = true;
  settings.retry_backoff_base = 0.01;
  return settings;
}

}  // namespace

TEST(TrustedCrawl, canonical_links_and_redirects_keep_to_the_rules_and_lose_no_page) {
  TemptingSite site;
  ScraperSettings settings = settings_for(site.url("/start"));
  settings.crawl.follow_canonical = true;
  settings.crawl.respect_robots = true;
  settings.crawl.exclude_patterns = std::vector<std::string>{"private"};
  Crawl outcome = crawl(settings);

  // /pub/a names an excluded page, /to-disallowed one robots.txt forbids, /to-missing one that
  // answers 404: each is recorded itself. Of the two pages naming each other one is kept.
  EXPECT_EQ(outcome.recorded,
            (std::set<std::string>{site.url("/start"), site.url("/pub/a"), site.url("/loop-b"),
                                   site.url("/to-missing"), site.url("/to-disallowed"),
                                   site.url("/pub/ok")}));
  EXPECT_EQ(
      outcome.skipped(),
      (std::map<std::string, std::string>{
          {site.url("/loop-a"), "canonical URL " + site.url("/loop-b")},
          {site.url("/pub/go"), "robots.txt (redirected to " + site.url("/secret/target") + ")"},
          {site.url("/pub/away"), "robots.txt (redirected to " + site.other_url("/secret/x") + ")"},
          {site.url("/secret/canon"), "robots.txt"}}));
  EXPECT_EQ(outcome.stats.total_attempted,
            outcome.stats.successfully_crawled + outcome.stats.failed + outcome.stats.skipped());
  for (const char* path : {"/private/secret", "/secret/target", "/secret/canon"})
    EXPECT_EQ(site.requests_for(path), 0) << path;
  EXPECT_EQ(site.other_requests_for("/secret/x"), 0);
  // A refused redirect is asked once: no second navigation repeats it.
  EXPECT_EQ(site.requests_for("/pub/go"), 1);
  EXPECT_EQ(site.requests_for("/missing"), 1);
}

TEST(TrustedCrawl, a_page_whose_canonical_page_is_over_the_limit_is_recorded_itself) {
  TemptingSite site;
  ScraperSettings settings = settings_for(site.url("/pub/a"));
  settings.crawl.page_limit = 1;
  settings.crawl.follow_canonical = true;
  // Without the exclusion /private/secret passes the rules, but the limit is used up.
  Crawl outcome = crawl(settings);
  EXPECT_EQ(outcome.recorded, (std::set<std::string>{site.url("/pub/a")}));
  EXPECT_EQ(site.requests_for("/private/secret"), 0);
}

// Every request to a site with a Crawl-delay waits its turn: a page that fails is asked again
// only after the delay, each attempt's second navigation included.
TEST(TrustedCrawl, retries_of_a_failing_page_wait_for_the_crawl_delay) {
  using Clock = std::chrono::steady_clock;
  test_support::LocalServer server;
  std::mutex mutex;
  std::vector<Clock::time_point> asked;
  server.server().Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("User-agent: *\nCrawl-delay: 1\n", "text/plain");
  });
  // A body that claims to be gzip but is not: the browser fails the document.
  server.server().Get("/broken", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      asked.push_back(Clock::now());
    }
    res.set_header("Content-Encoding", "gzip");
    res.set_content("this is not gzip data at all", "text/html");
  });
  server.start();
  ScraperSettings settings = settings_for(server.url("/broken"));
  settings.crawl.respect_robots = true;
  Crawl outcome = crawl(settings);
  EXPECT_EQ(outcome.stats.failed, 1);
  std::lock_guard lock(mutex);
  expect_spaced_by(asked, 1);
}
