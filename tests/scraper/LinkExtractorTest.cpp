/*
 * Feeds small HTML pages to LinkExtractor::analyse and checks how anchors are sorted into
 * internal, external and dropped ones, which base relative links resolve against, and which parts
 * of a page are searched. Most tests go through extract(), which returns the analysis together
 * with the lines sent to the user; tests that pass a document base or call found_links build the
 * extractor themselves. The analysis is read at two levels: anchors gives a verdict and a reason
 * for an anchor, while links holds the resulting lists. No browser or server takes part.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/Errors.h"
#include "scraper/LinkExtractor.h"
#include "url/URLHandler.h"

using namespace quarn;
using namespace quarn::scraper;
using Kind = AnchorVerdict::Kind;

namespace {

struct Extraction {
  PageLinksAnalysis analysis;
  std::vector<std::string> ui_lines;
};

// With the default rules a page needs an element with id content, otherwise the whole body is
// searched and a warning is added to ui_lines. The default URL has no trailing slash, so a link
// `other` on it becomes /guide/other. The callback writes into `result` by reference, so `result`
// is declared before the extractor and outlives it.
Extraction extract(const std::string& html, settings::CrawlConfig rules = {},
                   const std::string& url = "https://docs.site.example/guide/page") {
  url::URLHandler handler;
  Extraction result;
  LinkExtractor extractor(rules, handler,
                          [&](const std::string& line) { result.ui_lines.push_back(line); });
  result.analysis = extractor.analyse(html, url);
  return result;
}

// Keeps only the addresses, in list order, so a comparison checks both the order and the absence
// of further links but says nothing about text or title.
std::vector<std::string> hrefs(const std::vector<PageLink>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) out.push_back(link.href);
  return out;
}

}  // namespace

// A start URL typed with capitals or with the default port 443 must count as the same host as the
// plain one, or the page's own absolute links would land in the external list. Both
// scheme-relative links take https from the page; only the host then decides that /c is internal
// and /d external.
TEST(LinkExtractor,
     a_typed_host_finds_its_own_links_and_scheme_relative_links_get_the_page_scheme) {
  const std::string page = R"(<html><body><div id="content">
      <a href="/a">a</a>
      <a href="https://docs.example.com/b">b</a>
      <a href="//docs.example.com/c">c</a>
      <a href="//cdn.other.example/d">d</a>
    </div></body></html>)";
  for (const std::string url :
       {"https://Docs.Example.COM/start", "https://docs.example.com:443/start",
        "https://docs.example.com/start"}) {
    SCOPED_TRACE(url);
    auto result = extract(page, {}, url);
    EXPECT_EQ(hrefs(result.analysis.links.internal),
              (std::vector<std::string>{"https://docs.example.com/a", "https://docs.example.com/b",
                                        "https://docs.example.com/c"}));
    EXPECT_EQ(hrefs(result.analysis.links.external),
              (std::vector<std::string>{"https://cdn.other.example/d"}));
  }
}

TEST(LinkExtractor, relative_links_resolve_against_the_document_base) {
  const std::string page = R"(<html><body><div id="content">
      <a href="page">page</a>
      <a href="../intro">intro</a>
      <a href="//docs.example.com/c">scheme-relative</a>
      <a href="https://blog.example.com/x">sister host</a>
    </div></body></html>)";
  struct Case {
    std::string name;
    // The first value is the base for relative links, the second the address the page landed on.
    // They differ in the <base href> case, and an empty pair stands for nothing known.
    DocumentBase document;
    std::string used_base;
    std::vector<std::string> internal;
  };
  // Without a trailing slash the last segment is replaced on resolving: `page` gives /docs/page
  // and `../intro` gives /intro. With the slash, as after the redirect, the same links give
  // /docs/guide/page and /docs/intro.
  const std::string queued = "https://docs.example.com/docs/guide";
  const std::vector<Case> cases = {
      {"no base known: the URL being crawled",
       {},
       queued,
       {"https://docs.example.com/docs/page", "https://docs.example.com/intro",
        "https://docs.example.com/c"}},
      {"the directory page a redirect added the slash to",
       {"https://docs.example.com/docs/guide/", "https://docs.example.com/docs/guide/"},
       "https://docs.example.com/docs/guide/",
       {"https://docs.example.com/docs/guide/page", "https://docs.example.com/docs/intro",
        "https://docs.example.com/c"}},
      {"a <base href> elsewhere on the host",
       {"https://docs.example.com/a/b/", "https://docs.example.com/docs/guide"},
       "https://docs.example.com/a/b/",
       {"https://docs.example.com/a/b/page", "https://docs.example.com/a/intro",
        "https://docs.example.com/c"}},
      {"a base without a host is no base",
       {"about:blank", ""},
       queued,
       {"https://docs.example.com/docs/page", "https://docs.example.com/intro",
        "https://docs.example.com/c"}},
      // The page landed on another host of its site: that host's links are its own too.
      {"a redirect to another host of the same site",
       {"http://www.example.com/docs/guide/", "http://www.example.com/docs/guide/"},
       "http://www.example.com/docs/guide/",
       {"http://www.example.com/docs/guide/page", "http://www.example.com/docs/intro",
        "http://docs.example.com/c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    url::URLHandler handler;
    settings::CrawlConfig rules;
    LinkExtractor extractor(rules, handler, [](const std::string&) {});
    auto analysis = extractor.analyse(page, queued, c.document);
    // Shows which base was chosen: the empty pair and about:blank both lead back to the queued
    // URL.
    EXPECT_EQ(analysis.base_url, c.used_base);
    // In the last case the page landed on www but was queued on docs, and links to either host are
    // internal. The scheme-relative link there becomes http, taken from the base and not from the
    // https URL that was queued.
    EXPECT_EQ(hrefs(analysis.links.internal), c.internal);
    // Another host of the site stays out, whichever host the page landed on.
    EXPECT_EQ(analysis.anchors.back().reason, "other host of the same site");
  }
}

TEST(LinkExtractor, sorts_each_anchor_by_the_link_rules) {
  settings::CrawlConfig rules;
  rules.exclude_patterns = {"/private/"};
  rules.exclude_domains = {"blocked.example"};
  auto result = extract(R"(<html><body><div id="content">
      <a href="  ">blank</a>
      <a href="#top">top</a>
      <a href="#/route">route</a>
      <a href="other">relative</a>
      <a href="mailto:a@site.example">mail</a>
      <a href="https://www.youtube.com/watch?v=1">video</a>
      <a href="https://m.youtube.com/x">mobile video</a>
      <a href="https://blocked.example/x">blocked</a>
      <a href="https://partner.example/x">partner</a>
      <a href="https://blog.site.example/x">sister host</a>
      <a href="https://docs.site.example/">root</a>
      <a href="/private/x">private</a>
      <a href="http://[::1/x">broken</a>
    </div></body></html>)",
                        rules);
  struct Expected {
    std::string href;
    Kind kind;
    std::string reason;
  };
  // Entries follow document order, because they are matched to the anchors by index. The href is
  // the attribute as written, before resolving, but trimmed: the blank one is expected as an empty
  // string. An internal link has no reason, while an external one carries a reason although it is
  // kept.
  std::vector<Expected> expected = {
      {"", Kind::Dropped, "empty"},
      {"#top", Kind::Dropped, "in-page anchor"},
      {"#/route", Kind::Internal, ""},
      {"other", Kind::Internal, ""},
      {"mailto:a@site.example", Kind::Dropped, "no host"},
      {"https://www.youtube.com/watch?v=1", Kind::Dropped, "social media"},
      {"https://m.youtube.com/x", Kind::Dropped, "social media"},
      {"https://blocked.example/x", Kind::Dropped, "excluded domain"},
      {"https://partner.example/x", Kind::External, "cross-domain not allowed"},
      {"https://blog.site.example/x", Kind::Dropped, "other host of the same site"},
      {"https://docs.site.example/", Kind::Dropped, "site root without hash route"},
      {"/private/x", Kind::Dropped, "exclude pattern"},
      {"http://[::1/x", Kind::Dropped, "not normalisable"},
  };
  const auto& anchors = result.analysis.anchors;
  // Stops the test on a different count, so that the loop can't index past the end of anchors.
  ASSERT_EQ(anchors.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].href);
    EXPECT_EQ(anchors[i].href, expected[i].href);
    EXPECT_EQ(anchors[i].kind, expected[i].kind);
    EXPECT_EQ(anchors[i].reason, expected[i].reason);
  }
  // A fragment that starts with #/ is a route and is added to the page's own URL, while #top is
  // dropped as a place within the page.
  EXPECT_EQ(hrefs(result.analysis.links.internal),
            (std::vector<std::string>{"https://docs.site.example/guide/page#/route",
                                      "https://docs.site.example/guide/other"}));
  // The partner link is listed even though its reason says cross-domain is not allowed; that
  // setting takes effect later, in found_links.
  EXPECT_EQ(hrefs(result.analysis.links.external),
            (std::vector<std::string>{"https://partner.example/x"}));
}

TEST(LinkExtractor, a_repeated_url_keeps_its_first_position_and_the_last_text) {
  auto result = extract(R"(<body><div id="content">
      <a href="a" title="first">A <b>one</b></a>
      <a href="b">B</a>
      <a href="./a">A  <i>two</i> </a>
      <a href="page#x">x</a><a href="page#y">y</a>
    </div></body>)");
  const auto& internal = result.analysis.links.internal;
  // Five anchors give four entries: `a` and `./a` resolve to the same URL, but page#x and page#y
  // stay apart because the fragment counts.
  ASSERT_EQ(internal.size(), 4u);
  // The second anchor's text and its missing title replace those of the first, so nothing of
  // "first" remains. Each piece of text is trimmed and joined without a space, which turns "A  "
  // and "two" into "Atwo".
  EXPECT_EQ(internal[0], (PageLink{"https://docs.site.example/guide/a", "Atwo", ""}));
  EXPECT_EQ(internal[1].href, "https://docs.site.example/guide/b");
  EXPECT_EQ(internal[2].href, "https://docs.site.example/guide/page#x");
  EXPECT_EQ(internal[3].href, "https://docs.site.example/guide/page#y");
}

TEST(LinkExtractor, content_areas_are_moved_so_later_selectors_see_only_what_is_left) {
  settings::CrawlConfig rules;
  // Selectors run in this order on a shrinking document. Once #content has been moved out,
  // `#content a` matches nothing, so its link isn't taken twice and no note is written for it.
  rules.content_selectors = {{"main", {"#content", "#content a", ".nav"}}, {"extra", {"aside"}}};
  auto result = extract(R"(<body>
      <div id="content"><a href="/in-content">c</a></div>
      <nav class="nav"><a href="/in-nav">n</a></nav>
      <aside><a href="/in-aside">s</a></aside>
      <footer><a href="/in-footer">f</a></footer>
    </body>)",
                        rules);
  EXPECT_EQ(result.analysis.content_area_notes,
            (std::vector<std::string>{"main: #content", "main: .nav", "extra: aside"}));
  EXPECT_FALSE(result.analysis.fallback_to_body);
  // The footer matches no selector, so its link is left out. A single matching area is enough to
  // prevent the fallback to the body.
  EXPECT_EQ(hrefs(result.analysis.links.internal),
            (std::vector<std::string>{"https://docs.site.example/in-content",
                                      "https://docs.site.example/in-nav",
                                      "https://docs.site.example/in-aside"}));
  EXPECT_TRUE(result.ui_lines.empty());
}

TEST(LinkExtractor, falls_back_to_the_body_with_one_warning) {
  auto result = extract(R"(<body><a href="/x">x</a><div><a href="/y">y</a></div></body>)");
  EXPECT_TRUE(result.analysis.fallback_to_body);
  EXPECT_EQ(result.analysis.links.internal.size(), 2u);
  // The warning names the page once, however many links the body holds.
  EXPECT_EQ(result.ui_lines, (std::vector<std::string>{
                                 "Warning: No configured content areas found for "
                                 "https://docs.site.example/guide/page, falling back to body"}));
}

TEST(LinkExtractor, an_invalid_selector_fails_the_page) {
  settings::CrawlConfig rules;
  // The combinator has nothing on its right, so the selector can't be parsed. The error leaves
  // analyse as an exception instead of counting as a selector without matches, which would lead to
  // the body fallback.
  rules.content_selectors = {{"main", {"div >"}}};
  EXPECT_THROW(extract("<body><div></div></body>", rules), html::SelectorError);
}

TEST(LinkExtractor, offers_external_links_only_when_cross_domain_is_allowed) {
  settings::CrawlConfig rules;
  url::URLHandler handler;
  const std::string html =
      R"(<body><div id="content"><a href="/a">a</a><a href="https://partner.example/">p</a></div></body>)";
  const std::string page = "https://docs.site.example/guide";
  for (bool allow : {false, true}) {
    rules.allow_cross_domain = allow;
    // Built anew in each round, after the flag is set, so the extractor starts from the current
    // rules.
    LinkExtractor extractor(rules, handler, [](const std::string&) {});
    auto links = extractor.analyse(html, page).links;
    auto views = extractor.found_links(links);
    std::vector<std::string> offered(views.begin(), views.end());
    std::vector<std::string> expected = {"https://docs.site.example/a"};
    // External links follow the internal ones. The partner's root is offered, whereas the root of
    // the page's own host would be dropped.
    if (allow) expected.push_back("https://partner.example/");
    EXPECT_EQ(offered, expected) << "allow_cross_domain=" << allow;
  }
}
