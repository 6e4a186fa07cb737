// The scheduler over pages as documentation sites have them: one document however it is
// linked, files that are no pages, canonical pages and copies, and the exact page limit.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "CrawlBrowser.h"
#include "SmallCrawl.h"
#include "support/LocalServer.h"

using namespace quarn;
using namespace quarn::scraper;
using quarn::scraper::test_crawl::CrawlBrowser;
using quarn::scraper::test_crawl::expect_statistics_identity;
using quarn::scraper::test_crawl::small_crawl;

namespace {

// Pages as real documentation sites have them: sections of one page linked by fragment,
// hash routes of an application, files the browser shows in a viewer or downloads, a page
// whose canonical URL is another, one document under two paths, and a densely linked tree.
class DocumentSite {
 public:
  DocumentSite() {
    auto& s = server_.server();
    page("/index",
         "<a href='/guide#install'>a</a><a href='/guide#usage'>b</a>"
         "<a href='guide#'>c</a><a href='/guide'>d</a>"
         "<a href='/app#/first'>e</a><a href='/app#/second'>f</a><a href='#top'>g</a>");
    page("/guide", "<a href='/index#top'>back</a>");
    page("/app", "");
    page("/files",
         "<a href='/f/doc.pdf'>pdf</a><a href='/f/pic.png'>png</a>"
         "<a href='/f/clip.mp4'>mp4</a><a href='/f/data.zip'>zip</a>"
         "<a href='/f/notes.txt'>txt</a>");
    file("/f/doc.pdf", "application/pdf",
         "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 "
         "R]/Count 1>>endobj 3 0 obj<</Type/Page/MediaBox[0 0 99 99]/Parent 2 0 R>>endobj\n"
         "trailer<</Root 1 0 R>>\n%%EOF\n");
    file("/f/pic.png", "image/png",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89"
                     "\0\0\0\rIDATx\x9c\x63\0\1\0\0\5\0\1\x0d\x0a\x2d\xb4\0\0\0\0IEND\xae\x42`\x82",
                     67));
    file("/f/clip.mp4", "video/mp4", std::string(64, '\0'));
    file("/f/data.zip", "application/zip", std::string("PK\5\6") + std::string(18, '\0'));
    file("/f/notes.txt", "text/plain", "plain notes, a document like any other");
    page("/canon-a", "<a href='/canon-c'>c</a>", "<link rel='canonical' href='/canon-b'>");
    page("/canon-b", "");
    page("/canon-c", "", "<link rel='canonical' href='/canon-c'>");
    const std::string docs =
        "<html><head><title>docs</title></head><body><div id='content'>"
        "the same bytes under two paths</div></body></html>";
    file("/docs/", "text/html", docs);
    file("/docs/index.html", "text/html", docs);
    // Page n links to the next twenty: most links of a page are already queued by others.
    s.Get(R"(/dense/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      count_hit(req.path);
      int n = std::stoi(req.matches[1]);
      std::string links;
      for (int k = n + 1; k <= n + 20; ++k)
        links += "<a href='/dense/" + std::to_string(k) + "'>" + std::to_string(k) + "</a>";
      res.set_content("<html><body><div id='content'>" + links + "</div></body></html>",
                      "text/html");
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }

 private:
  void page(const std::string& path, const std::string& links, const std::string& head = "") {
    file(path, "text/html",
         "<html><head><title>" + path + "</title>" + head + "</head><body><div id='content'>" +
             links + "</div></body></html>");
  }
  void file(const std::string& path, const std::string& type, const std::string& body) {
    server_.server().Get(path,
                         [this, type, body](const httplib::Request& req, httplib::Response& res) {
                           count_hit(req.path);
                           res.set_content(body, type);
                         });
  }
  void count_hit(const std::string& path) {
    std::lock_guard lock(mutex_);
    ++hits_[path];
  }

  test_support::LocalServer server_;
  std::mutex mutex_;
  std::map<std::string, int> hits_;
};

std::multiset<std::string> paths_of(const DocumentSite& site,
                                    const std::vector<std::string>& urls) {
  std::multiset<std::string> paths;
  const std::string root = site.url("");
  for (const auto& url : urls)
    paths.insert(url.substr(0, root.size()) == root ? url.substr(root.size()) : url);
  return paths;
}

void expect_identity_with_skips(const CrawlStats& stats) {
  EXPECT_EQ(stats.total_attempted, stats.successfully_crawled + stats.failed + stats.skipped());
}

}  // namespace

TEST(StreamingScraper, the_sections_of_a_page_are_one_document_while_routes_stay_apart) {
  DocumentSite site;
  auto& browser = CrawlBrowser::shared();
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {site.url("/index#intro")};
  settings.crawl.depth = 2;
  settings.crawl.page_limit = 20;
  settings.crawl.workers = 2;
  auto outcome = browser.crawl(settings);
  // The start URL's own section goes too; each route of the application is a record.
  EXPECT_EQ(paths_of(site, outcome.urls),
            (std::multiset<std::string>{"/index", "/guide", "/app#/first", "/app#/second"}));
  EXPECT_EQ(site.hits("/guide"), 1);
  EXPECT_EQ(site.hits("/index"), 1);
  // Four links that differ only in their section are one URL offered once: nothing was queued
  // twice, so nothing was skipped as a copy.
  EXPECT_EQ(outcome.stats.duplicates_skipped, 0);
  EXPECT_EQ(outcome.unique_seen, 4u);
  expect_statistics_identity(outcome.stats);
}

TEST(StreamingScraper, files_the_browser_does_not_show_as_pages_are_skipped_at_their_answer) {
  DocumentSite site;
  auto& browser = CrawlBrowser::shared();
  ScraperSettings settings = small_crawl();
  settings.crawl.urls = {site.url("/files")};
  settings.crawl.depth = 1;
  settings.crawl.page_limit = 20;
  settings.crawl.workers = 2;
  std::vector<PageFailure> reported;
  settings.on_page_failed = [&reported](const PageFailure& page) { reported.push_back(page); };
  auto outcome = browser.crawl(settings);
  EXPECT_EQ(paths_of(site, outcome.urls), (std::multiset<std::string>{"/files", "/f/notes.txt"}));
  EXPECT_EQ(outcome.stats.not_pages_skipped, 4);
  EXPECT_EQ(outcome.stats.failed, 0);
  expect_identity_with_skips(outcome.stats);
  // No second navigation and no retry after a time-out, which would ask for each file six
  // times; a video's own player may ask once more before its loading is stopped.
  for (const char* path : {"/f/doc.pdf", "/f/pic.png", "/f/data.zip"})
    EXPECT_EQ(site.hits(path), 1) << path;
  EXPECT_LE(site.hits("/f/clip.mp4"), 2);
  std::map<std::string, std::string> skipped;
  for (const auto& page : reported) skipped[page.url] = page.skipped.value_or("(not skipped)");
  EXPECT_EQ(skipped, (std::map<std::string, std::string>{
                         {site.url("/f/doc.pdf"), "content type application/pdf"},
                         {site.url("/f/pic.png"), "content type image/png"},
                         {site.url("/f/clip.mp4"), "content type video/mp4"},
                         {site.url("/f/data.zip"), "content type application/zip"}}));
  // The statistics keep their text; the skipped pages have a line after them.
  ASSERT_GE(outcome.ui_lines.size(), 2u);
  EXPECT_EQ(outcome.ui_lines.back(), "Non-page documents skipped: 4");
  EXPECT_EQ(outcome.ui_lines[outcome.ui_lines.size() - 2].substr(0, 24),
            "\n    Crawl completed in ");
}

TEST(StreamingScraper, canonical_pages_and_copies_are_skipped_only_when_asked) {
  DocumentSite site;
  auto& browser = CrawlBrowser::shared();
  struct Case {
    const char* name;
    bool follow_canonical, skip_duplicates;
    std::multiset<std::string> records;
    int canonical_skipped, duplicates_skipped;
  };
  const std::vector<Case> cases = {
      {"neither", false, false, {"/canon-a", "/canon-c", "/docs/", "/docs/index.html"}, 0, 0},
      // /canon-a names /canon-b, crawled in its place at depth 0, so /canon-a's own link to
      // /canon-c (depth 1) is not followed; /canon-c names itself and is no copy.
      {"canonical", true, false, {"/canon-b", "/docs/", "/docs/index.html"}, 1, 0},
      {"duplicates", false, true, {"/canon-a", "/canon-c", "/docs/"}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScraperSettings settings = small_crawl();
    // One worker takes the start URLs in order, so the first of the two copies is kept.
    settings.crawl.urls = {site.url("/canon-a"), site.url("/docs/"), site.url("/docs/index.html")};
    settings.crawl.depth = c.follow_canonical ? 0 : 1;
    settings.crawl.page_limit = 20;
    settings.crawl.workers = 1;
    settings.crawl.follow_canonical = c.follow_canonical;
    settings.crawl.skip_duplicate_content = c.skip_duplicates;
    auto outcome = browser.crawl(settings);
    EXPECT_EQ(paths_of(site, outcome.urls), c.records);
    EXPECT_EQ(outcome.stats.canonical_skipped, c.canonical_skipped);
    EXPECT_EQ(outcome.stats.duplicate_content_skipped, c.duplicates_skipped);
    expect_identity_with_skips(outcome.stats);
  }
}

TEST(StreamingScraper, an_exact_limit_counts_distinct_pages_on_a_densely_linked_site) {
  DocumentSite site;
  auto& browser = CrawlBrowser::shared();
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact limit" : "every queued URL counts");
    ScraperSettings settings = small_crawl();
    settings.crawl.urls = {site.url("/dense/0")};
    settings.crawl.depth = 10;
    settings.crawl.page_limit = 40;
    settings.crawl.workers = 4;
    settings.crawl.keep_workers = true;
    settings.crawl.exact_page_limit = exact;
    auto outcome = browser.crawl(settings);
    const int records = static_cast<int>(outcome.urls.size());
    EXPECT_EQ(std::set<std::string>(outcome.urls.begin(), outcome.urls.end()).size(),
              outcome.urls.size());
    if (exact) {
      EXPECT_EQ(records, 40);
      EXPECT_EQ(outcome.stats.duplicates_skipped, 0);
    } else {
      // Copies of queued pages use up the limit and are skipped when taken.
      EXPECT_LT(records, 40);
      EXPECT_EQ(records + outcome.stats.duplicates_skipped, 40);
    }
    expect_statistics_identity(outcome.stats);
  }
}
