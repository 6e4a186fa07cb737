/*
 * Checks what an Element handle reports about its node and how append_child changes the tree
 * around it. The tests parse small pages, pick elements by selector and compare attributes, text
 * pieces or lists of ids. Tests of moves look at the old place, the new place or both, and also
 * use handles taken before the move, which must stay valid. Refused moves are recognised by their
 * exact HtmlError message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "html/Document.h"
#include "html/Element.h"
#include "html/Errors.h"
#include "html/Selector.h"

namespace quarn::html {
namespace {

// Uses at(0), so a selector that matches nothing ends the test with std::out_of_range instead of
// reading past an empty vector.
Element first(const Document& document, const char* selector) {
  return select_all(document, Selector::parse(selector)).at(0);
}

std::vector<std::string> ids_of(const std::vector<Element>& elements) {
  std::vector<std::string> ids;
  // An element without an id shows up as ? and keeps its place, so the list is as long as the
  // selection.
  for (const Element& e : elements) ids.push_back(e.attribute("id").value_or("?"));
  return ids;
}

TEST(ElementTest, reads_attributes_by_name_in_any_letter_case) {
  const Document document(
      "<a id='x' HREF=\"/path?a=1&amp;b=2\" Title='T' data-empty='' download>x</a>");
  const Element anchor = first(document, "a");
  EXPECT_EQ(anchor.tag_name(), "a");
  EXPECT_EQ(anchor.attribute("href"), "/path?a=1&b=2");
  EXPECT_EQ(anchor.attribute("TITLE"), "T");
  // An attribute with an empty value and one written without a value both read as an empty string;
  // an absent one gives nullopt.
  EXPECT_EQ(anchor.attribute("data-empty"), "");
  EXPECT_EQ(anchor.attribute("download"), "");
  EXPECT_EQ(anchor.attribute("rel"), std::nullopt);
  EXPECT_TRUE(anchor.has_attribute("Download"));
  EXPECT_FALSE(anchor.has_attribute("rel"));
}

TEST(ElementTest, text_pieces_are_every_text_node_in_order_without_comments) {
  const Document document(
      "<a href='x'> Hello <b>big<!-- hidden --></b> world <script>s()</script>"
      "<!--gone--></a>");
  // Comments add no piece, while the source inside script counts as text like any other.
  EXPECT_EQ(first(document, "a").text_pieces(),
            (std::vector<std::string>{" Hello ", "big", " world ", "s()"}));
  EXPECT_TRUE(first(document, "b").children().empty());
}

TEST(ElementTest, anchors_with_href_are_listed_in_document_order) {
  const Document document(
      "<div id='box'><a id='1' href='/a'>a</a><p><a id='2' name='n'>no</a>"
      "<span><A id='3' HREF=''>empty</A></span></p><a id='4' href='#top'>t</a></div>"
      "<a id='5' href='/outside'>o</a>");
  // Link 2 has no href and is left out; link 3 has an empty one and is listed, since presence
  // decides and not the value.
  EXPECT_EQ(ids_of(first(document, "#box").anchors_with_href()),
            (std::vector<std::string>{"1", "3", "4"}));
  EXPECT_EQ(ids_of(document.body()->anchors_with_href()),
            (std::vector<std::string>{"1", "3", "4", "5"}));
  // The element that is asked is not part of its own result, although it has an href.
  EXPECT_TRUE(first(document, "a").anchors_with_href().empty());
}

TEST(ElementTest, moved_element_is_no_longer_found_in_the_document) {
  Document document(
      "<div id='content'><p id='p1'>one</p><p id='p2'>two</p></div><p id='p3'>three</p>");
  Element container = document.create_element("div");
  // select_all returns a finished vector, so moving elements inside the loop does not disturb the
  // iteration.
  for (const Element& e : select_all(document, Selector::parse("#content"))) {
    container.append_child(e);
  }
  EXPECT_EQ(ids_of(select_all(document, Selector::parse("p"))), (std::vector<std::string>{"p3"}));
  EXPECT_TRUE(select_all(document, Selector::parse("#p2")).empty());
  EXPECT_EQ(ids_of(select_all(container, Selector::parse("p"))),
            (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(ids_of(container.children()), (std::vector<std::string>{"content"}));
}

TEST(ElementTest, moving_an_outer_match_takes_the_inner_match_along) {
  Document document(
      "<div class='area' id='outer'><div class='area' id='inner'><a href='/i'>i</a></div>"
      "</div><div class='area' id='last'></div>");
  Element container = document.create_element("div");
  // One selection, then moves in selection order, as page processing does.
  const std::vector<Element> matches = select_all(document, Selector::parse(".area"));
  ASSERT_EQ(ids_of(matches), (std::vector<std::string>{"outer", "inner", "last"}));
  // inner goes along inside outer. Appending matches[1] as well would take it out of outer and
  // make it a direct child of container, so the test goes on with matches[2].
  container.append_child(matches[0]);
  EXPECT_EQ(ids_of(select_all(document, Selector::parse(".area"))),
            (std::vector<std::string>{"last"}));
  EXPECT_EQ(ids_of(select_all(container, Selector::parse(".area"))),
            (std::vector<std::string>{"outer", "inner"}));
  container.append_child(matches[2]);
  EXPECT_EQ(ids_of(container.children()), (std::vector<std::string>{"outer", "last"}));
  EXPECT_EQ(container.anchors_with_href().size(), 1u);
}

TEST(ElementTest, moving_keeps_text_nodes_apart_and_handles_valid) {
  Document document("<p id='p'>left<b id='b'>mid</b>right</p>");
  Element container = document.create_element("div");
  const Element bold = first(document, "#b");
  container.append_child(bold);
  // The two text nodes become neighbours once b has left, yet they stay two pieces and do not
  // merge into "leftright".
  EXPECT_EQ(first(document, "#p").text_pieces(), (std::vector<std::string>{"left", "right"}));
  EXPECT_EQ(bold.parent(), container);
  EXPECT_EQ(bold.text_pieces(), (std::vector<std::string>{"mid"}));
}

TEST(ElementTest, refuses_to_move_an_element_into_itself_or_its_descendant) {
  Document document("<div id='a'><div id='b'></div></div>");
  Element outer = first(document, "#a");
  Element inner = first(document, "#b");
  // In the first pair the element is its own target, in the second the target is its child. Either
  // move would close a loop in the tree.
  for (auto [target, moved] : {std::pair{outer, outer}, std::pair{inner, outer}}) {
    try {
      target.append_child(moved);
      ADD_FAILURE() << "accepted";
    } catch (const HtmlError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot move an element into itself or into one of its descendants");
    }
  }
  // A refused move must leave the tree as it was.
  EXPECT_EQ(inner.parent(), outer);
}

TEST(ElementTest, refuses_to_move_an_element_between_documents) {
  Document one("<p>x</p>");
  Document other("<p>y</p>");
  Element container = one.create_element("div");
  try {
    container.append_child(first(other, "p"));
    ADD_FAILURE() << "accepted";
  } catch (const HtmlError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot move an element between two documents");
  }
}

}  // namespace
}  // namespace quarn::html
