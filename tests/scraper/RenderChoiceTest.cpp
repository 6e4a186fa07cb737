// How each host's pages are taken, what counts as two readings agreeing, and what a served page
// says of itself.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/Document.h"
#include "scraper/ContentAnchors.h"
#include "scraper/RenderChoice.h"
#include "scraper/ServedPage.h"

using namespace quarn::scraper;

// `differed` and `agreed` feed what is known of a host, and `next_way` answers from it. The steps
// run in order on one object, because each expectation rests on the state the earlier calls left
// behind.
TEST(RenderChoice, a_host_goes_plain_after_five_agreements_and_is_checked_every_twentieth) {
  RenderChoice choice;
  // The way is asked before each agreement is reported, so even the last round must still answer
  // Both: the threshold counts finished agreements, not pages begun.
  for (int i = 0; i < RenderChoice::kAgreements; ++i) {
    EXPECT_EQ(choice.next_way("a"), RenderWay::Both);
    choice.agreed("a");
  }
  std::vector<int> checked;
  // Every call counts as a page, and none is followed by `agreed` or `differed`. The checks still
  // fall on 20 and 40, so the count goes on after a check that was never answered.
  for (int page = 1; page <= 45; ++page)
    if (choice.next_way("a") == RenderWay::Both) checked.push_back(page);
  EXPECT_EQ(checked, (std::vector<int>{20, 40}));
  // Each host learns for itself.
  EXPECT_EQ(choice.next_way("b"), RenderWay::Both);
  // One difference outweighs all the agreements before it: the host goes to Browser, and the later
  // `agreed("a")` does not bring it back to Both.
  EXPECT_TRUE(choice.differed("a"));
  EXPECT_FALSE(choice.differed("a"));  // told once
  EXPECT_EQ(choice.next_way("a"), RenderWay::Browser);
  choice.agreed("a");
  EXPECT_EQ(choice.next_way("a"), RenderWay::Browser);
}

TEST(RenderChoice, two_readings_agree_on_the_same_links_and_words) {
  PageLinks links;
  links.internal = {{"http://h/a", "A", ""}, {"http://h/b", "B", ""}};
  links.external = {{"http://x/", "X", ""}};
  PageLinks reordered = links;
  std::swap(reordered.internal[0], reordered.internal[1]);
  reordered.internal[0].text = "other text";  // compared as URLs
  PageLinks more = links;
  more.internal.push_back({"http://h/c", "", ""});
  PageLinks moved = links;
  // The copy has to come before `pop_back`, which removes the very link being moved.
  moved.external.push_back(moved.internal.back());
  moved.internal.pop_back();
  struct Case {
    const char* name;
    AreaReading plain;
    std::string difference;  // empty: they agree
  };
  // The marks are there to be ignored: `>>>`, `»` and the comma count for nothing, and `print(1)`
  // is read as the two words `print 1`.
  const AreaReading browser{links, "Intro text, with words. >>> print(1) »"};
  const Case cases[] = {
      {"the same", {links, "Intro text, with words. >>> print(1) »"}, ""},
      {"links in another order", {reordered, browser.text}, ""},
      {"only marks differ", {links, "Intro text with words print(1)"}, ""},
      {"a link more",
       {more, browser.text},
       "1 link only in the plain answer (internal http://h/c)"},
      {"a link fewer",
       {AreaReading{PageLinks{{links.internal[0]}, links.external}, browser.text}},
       "1 link only in the browser (internal http://h/b)"},
      {"internal became external",
       {moved, browser.text},
       "1 link only in the browser (internal http://h/b), 1 link only in the plain answer "
       "(external http://h/b)"},
      {"a word differs",
       {links, "Intro text, with letters. >>> print(1)"},
       "text differs at word 4: browser 'words print 1', plain answer 'letters print 1'"},
      {"words missing",
       {links, "Intro"},
       "text differs at word 2: browser 'text with words print 1', plain answer ''"},
  };
  // Agreement comes back as `nullopt`, which `value_or` turns into the empty string of the table.
  // In "a word differs", Intro, text and with match, so the report starts at word 4 and quotes the
  // rest of both sides from there.
  for (const auto& c : cases)
    EXPECT_EQ(reading_difference(browser, c.plain).value_or(""), c.difference) << c.name;
  // Outside ASCII, letters and marks are told apart too: the bytes c2 ab are `«` and drop out,
  // while c3 a9 is `é` and belongs to its word, so `caf` is a different word.
  EXPECT_EQ(reading_difference({{}, "caf\xc3\xa9 \xc2\xab"}, {{}, "caf\xc3\xa9"}), std::nullopt);
  EXPECT_NE(reading_difference({{}, "caf\xc3\xa9"}, {{}, "caf"}), std::nullopt);
}

TEST(ServedPage, a_served_page_tells_its_title_base_canonical_robots_and_what_needs_scripts) {
  // Each part holds a trap: white space inside the title, a second title and a second base that
  // must lose to the first, canonical as one of two `rel` words, and a robots name with blanks and
  // a capital.
  const std::string html =
      "<html><head><title>  Two\n  words </title><title>second</title>"
      "<base href=\"/docs/\"><base href=\"/other/\">"
      "<link rel=\"alternate canonical\" href=\"/main.html\">"
      "<meta name=\" Robots \" content=\"noindex\"><meta name=\"quarn-indexer\" "
      "content=\"nofollow\">"
      "<meta name=\"description\" content=\"x\"></head><body><p>text</p></body></html>";
  const ServedPage page = ServedPage::read(html);
  // Read from a parsed tree, the same.
  const ServedPage from_tree = ServedPage::read(quarn::html::Document(html));
  EXPECT_EQ(from_tree.title, page.title);
  EXPECT_EQ(from_tree.base_href, page.base_href);
  EXPECT_EQ(from_tree.canonical_href, page.canonical_href);
  EXPECT_EQ(from_tree.robots_meta, page.robots_meta);
  EXPECT_EQ(page.title, "Two words");
  EXPECT_EQ(page.base_href, "/docs/");
  EXPECT_EQ(page.canonical_href, "/main.html");
  EXPECT_EQ(page.robots_meta, (std::vector<std::string>{"noindex", "nofollow"}));
  EXPECT_FALSE(page.has_noscript);
  EXPECT_FALSE(page.has_meta_refresh);
  EXPECT_TRUE(ServedPage::read("<body><noscript>Enable scripts</noscript></body>").has_noscript);
  EXPECT_TRUE(
      ServedPage::read("<meta http-equiv=\"Refresh\" content=\"0; url=/x\">").has_meta_refresh);
}

TEST(ContentAreaText, the_text_of_the_areas_leaves_scripts_out_and_folds_white_space) {
  // The selectors' order matters: `#content` stands before `.aside`, so "last" ends the text
  // although its div comes first in the page.
  const quarn::settings::ContentSelectors areas = {{"main", {"#content", ".aside"}}};
  EXPECT_EQ(content_area_text("<body><p>outside</p><div class=\"aside\">last</div>"
                              "<div id=\"content\"><h1>Title</h1>\n\n<p>one <b>two</b></p>"
                              "<script>var x = 1;</script><style>p {}</style>"
                              "<template>t</template></div></body>",
                              areas),
            "Title one two last");
  // Neither selector matches here, so the text of the whole body is taken.
  EXPECT_EQ(content_area_text("<body><p>all  of\tit</p><script>x()</script></body>", areas),
            "all of it");
  EXPECT_EQ(
      content_area_text("<body><div id=\"content\"><script>fill()</script></div></body>", areas),
      "");
}
