/*
 * Checks that the two ways content_anchors can read a page, WholeTree and OnePass, give the same
 * result for the same HTML and content areas. Each page is read both ways, each result is
 * flattened to text, and the texts are compared, with the tree reading as the expected one. A
 * hand-written list covers particular markup and selectors, and seeded random pages cover
 * combinations of nesting. The last test checks which selectors looks_only_upward accepts.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "html/Selector.h"
#include "scraper/ContentAnchors.h"

namespace quarn::scraper {
namespace {

// Puts the flags, the notes and the anchors into one string in their given order, so a single
// comparison covers them together and a failure prints both readings in full. A missing title
// becomes (none), which keeps it apart from an empty one.
std::string describe(const ContentAnchors& found) {
  std::string text = found.fallback_to_body ? "body" : "areas";
  if (found.body_missing) text += " (no body)";
  for (const auto& note : found.content_area_notes) text += " [" + note + "]";
  for (const auto& anchor : found.anchors)
    text += "\n  " + anchor.href + " '" + anchor.text + "' " + anchor.title.value_or("(none)");
  return text;
}

void expect_same_reading(const std::string& html, const settings::ContentSelectors& areas) {
  std::string tree = describe(content_anchors(html, areas, PageReading::WholeTree));
  std::string one_pass = describe(content_anchors(html, areas, PageReading::OnePass));
  EXPECT_EQ(one_pass, tree) << "page: " << html;
}

struct Case {
  const char* what;
  std::string html;
  settings::ContentSelectors areas;
};

TEST(ContentAnchors, one_pass_reads_the_same_anchors_in_the_same_order_as_the_tree) {
  // In this page an .x lies inside another .x, and a third lies inside a section, so the order in
  // which selectors take their matches decides what is left for later ones.
  const std::string nested_areas =
      "<body><a href=/before>b</a><div class=x><a href=/o1>o1</a><div class=x><a href=/i>i</a>"
      "</div><a href=/o2>o2</a></div><section><a href=/s>s</a><div class=x><a href=/sx>sx</a>"
      "</div></section><a href=/after>a</a></body>";
  // The page with the NUL byte is built with its length, 44: without it the string would end at
  // the NUL, after 24 characters.
  std::vector<Case> cases = {
      {"a match inside a match of the same selector is moved out after it",
       nested_areas,
       {{"main", {".x"}}}},
      {"an earlier selector takes what a later one would hold",
       nested_areas,
       {{"main", {"div.x div.x"}}, {"more", {"section", ".x"}}}},
      {"a later selector's match inside an earlier one is already gone",
       nested_areas,
       {{"main", {"section"}}, {"more", {"section .x", "body > a"}}}},
      {"text pieces around elements and comments, and the title",
       "<body><main><a href=' /t ' title='T'> one <b> two </b>three<!-- c -->four &amp; "
       "five</a><a href=/empty></a><a name=x>no href</a></main></body>",
       {{"main", {"main"}}}},
      {"anchors inside anchors",
       "<body><a href=/1>x<a href=/2>y</a>z</a><p><a href=/3>w</p>",
       {{"main", {"p"}}, {"body", {"body"}}}},
      {"anchors inside anchors, taken from the body",
       "<table><tr><td><a href=/c>c<p>x<a href=/d title=T>d</p>",
       {{"main", {"#none"}}}},
      {"no area matches: every anchor of the body, in page order",
       "<html><head><title>t</title></head><body><a href=/1>1</a><div><a href=/2>2</a></div>"
       "</body></html>",
       {{"main", {"#content"}}}},
      {"no area and no body",
       "<html><head><title>only a head</title></head></html>",
       {{"main", {"main"}}}},
      {"an empty page", "", {{"main", {"main"}}}},
      {"no selectors at all", "<p><a href=/x>x</a>text<a href=/y>y</a></p>", {}},
      {"arguments, child combinators, attributes and the root",
       "<body><div id=c class='a b' lang=en-GB><ul><li><a href=/1>1</a></li></ul>"
       "<p class=b><a href=/2>2</a></p><span data-k='v w'><a href=/3>3</a></span></div></body>",
       {{"main", {":root > body > div:not(.z) > ul", ":is(p, span)[data-k~=w]"}},
        {"more", {"div:where([lang|=en]) > p.b", "*:not(:is(li, ul, div, body, html))"}}}},
      {"markup a browser would repair",
       "<body><table><tr><td><a href=/cell>c</td></tr></table><b><i><a href=/bi>x</b></i>"
       "<p>one<p><a href=/p2>p2</a><li><a href=/li>li</a><div class=x>text<a href=/x>x",
       {{"main", {"td", "p", ".x"}}}},
      {"an anchor whose end the parser never reports",
       "<table><tr><td><a c=x>x<a hre<di~ class=x><a href=.x|section\n<b/",
       {{"main", {"td a"}}}},
      {"a NUL byte in the page",
       std::string("<body><main><a href=/n>a\0b</a></main></body>", 44),
       {{"main", {"main"}}}},
      {"selectors that match the body and the root element",
       "<html><body><a href=/1>1</a><div><a href=/2>2</a></div></body></html>",
       {{"main", {"div"}}, {"all", {"html", "body"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_same_reading(c.html, c.areas);
  }
}

// Random pages of a few tags and classes, nested and side by side, against selectors that
// nest and overlap: any difference in which anchors an area takes, or in their order, shows.
TEST(ContentAnchors, one_pass_matches_the_tree_on_random_pages) {
  const std::vector<std::string> tags = {"div", "section", "p", "span", "a", "ul", "li"};
  const std::vector<std::string> classes = {"", " class=x", " class=y", " class='x y'"};
  const std::vector<settings::ContentSelectors> selector_sets = {
      {{"main", {".x"}}},
      {{"main", {".y", ".x"}}},
      {{"main", {"div .x", "section"}}, {"other", {".y > a", "li"}}},
      {{"main", {":not(.x) > .y", "p :is(.x, span)"}}},
      {{"main", {"ul li.x", "body > div"}}, {"other", {"*.y"}}},
  };
  // The fixed seed and plain remainders instead of a library distribution give the same pages on
  // each run, so a failing page can be produced again.
  std::mt19937 random(20261216);
  for (int page = 0; page < 300; ++page) {
    std::string html = "<body>";
    std::vector<std::string> open;
    for (int step = 0; step < 60; ++step) {
      int choice = static_cast<int>(random() % 10);
      // Of ten choices, five open an element, three close the innermost one and two write text. At
      // the limits a choice falls through: 3 with eight elements open closes one, and 6 with none
      // open writes text. Elements still open after the last step are left for the parser to
      // close.
      if (choice < 5 && open.size() < 8) {
        const std::string& tag = tags[random() % tags.size()];
        std::string attributes = classes[random() % classes.size()];
        // The step number makes each link distinct, so a swapped or missing anchor shows in the
        // text.
        if (tag == "a") attributes += " href=/l" + std::to_string(step);
        html += "<" + tag + attributes + ">";
        open.push_back(tag);
      } else if (choice < 8 && !open.empty()) {
        html += "</" + open.back() + ">";
        open.pop_back();
      } else {
        html += " t" + std::to_string(step) + " ";
      }
    }
    // The five sets take turns, 60 pages each.
    const auto& areas = selector_sets[page % selector_sets.size()];
    expect_same_reading(html, areas);
    if (HasFailure()) break;
  }
}

TEST(ContentAnchors, only_selectors_that_look_upward_are_read_in_one_pass) {
  struct Expectation {
    const char* selector;
    bool upward;
  };
  // The accepted selectors ask about an element and its ancestors; the others ask about siblings,
  // position or content. One such part spoils the whole selector, be it an alternative, as in
  // "main, li:last-child", or an argument of :not.
  for (const auto& [selector, upward] : std::vector<Expectation>{
           {"main", true},
           {"#content .docs > article[data-x^=a]", true},
           {":root :is(main, article):not(.draft, aside *)", true},
           {"h2 + ul", false},
           {"h2 ~ ul", false},
           {"li:first-child", false},
           {"li:nth-child(2n)", false},
           {"div:empty", false},
           {"div:has(> a)", false},
           {"main, li:last-child", false},
           {":not(:nth-of-type(2))", false},
       }) {
    EXPECT_EQ(html::Selector::parse(selector).looks_only_upward(), upward) << selector;
  }
}

}  // namespace
}  // namespace quarn::scraper
