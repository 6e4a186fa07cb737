/*
 * Checks how HTML text becomes a Document and what happens to elements that are created, moved or
 * left detached. Each test parses its own input, finds elements with Selector::parse and
 * select_all or through the document's root and body, and compares names, attributes or text with
 * literals. Refusals are tested inside a try block that records a failure if nothing is thrown,
 * followed by a comparison of the whole HtmlError message.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "html/Document.h"
#include "html/Errors.h"
#include "html/Selector.h"

namespace quarn::html {
namespace {

std::vector<std::string> tags_of(const std::vector<Element>& elements) {
  std::vector<std::string> tags;
  for (const Element& e : elements) tags.push_back(e.tag_name());
  return tags;
}

TEST(DocumentTest, recovers_malformed_markup_silently) {
  // Capture must start before the Document is built, since anything the parser prints about the
  // broken markup would be written during construction.
  testing::internal::CaptureStderr();
  const Document document(
      "<DIV><p>one<p>two &bogus; &#xZZ;</div><span>unclosed <b><i>mis</b>nested</i>"
      "<p id=x id=x>dup</p></html><table><td>cell</table>\xff\xfe<");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_TRUE(document.root().has_value());
  EXPECT_EQ(document.root()->tag_name(), "html");
  ASSERT_TRUE(document.body().has_value());
  EXPECT_EQ(tags_of(document.body()->children()), (std::vector<std::string>{"div", "span"}));
  EXPECT_EQ(tags_of(select_all(document, Selector::parse("div > p"))),
            (std::vector<std::string>{"p", "p"}));
  // Closing b also closes the i that is still open, and the stray end tag of i is ignored, so the
  // next p is a child of span and not of b.
  EXPECT_EQ(tags_of(select_all(document, Selector::parse("span > b > i, span > p"))),
            (std::vector<std::string>{"i", "p"}));
  // libxml2 keeps markup after </html> in a second top-level element; selections on the
  // document still see it.
  EXPECT_EQ(select_all(document, Selector::parse("td")).size(), 1u);
}

TEST(DocumentTest, keeps_white_space_and_utf8_text_as_written) {
  // The meta charset must not override UTF-8: the browser has already decoded the page.
  const Document document(
      "<html><head><meta charset=\"iso-8859-1\"></head>"
      "<body><p>  caf\xc3\xa9 \xe2\x82\xac  </p><ul> <li>a</li> </ul></body></html>");
  const Element paragraph = select_all(document, Selector::parse("p")).at(0);
  // C3 A9 and E2 82 AC are the UTF-8 bytes of é and €. Read as ISO-8859-1, each byte would become
  // a character of its own and the text would differ.
  EXPECT_EQ(paragraph.text_pieces(), (std::vector<std::string>{"  caf\xc3\xa9 \xe2\x82\xac  "}));
  const Element list = select_all(document, Selector::parse("ul")).at(0);
  EXPECT_EQ(list.text_pieces(), (std::vector<std::string>{" ", "a", " "}));
}

TEST(DocumentTest, empty_input_gives_a_tree_without_elements) {
  for (const char* input : {"", "   ", "<!-- only a comment -->"}) {
    SCOPED_TRACE(input);
    const Document document(input);
    EXPECT_FALSE(document.body().has_value());
    // A comment is a node but not an element, so even the universal selector finds nothing.
    EXPECT_TRUE(select_all(document, Selector::parse("*")).empty());
  }
}

TEST(DocumentTest, body_is_implied_for_a_fragment) {
  const Document document("<a href='/x'>x</a>");
  ASSERT_TRUE(document.body().has_value());
  EXPECT_EQ(document.body()->anchors_with_href().size(), 1u);
}

TEST(DocumentTest, refuses_input_over_64_mib) {
  // 64 * 1024 * 1024 is 67108864, and one byte more gives the 67108865 quoted in the message.
  const std::string too_large(Document::max_input_bytes + 1, ' ');
  try {
    Document document(too_large);
    ADD_FAILURE() << "accepted";
  } catch (const HtmlError& e) {
    EXPECT_EQ(std::string(e.what()),
              "HTML document too large: 67108865 bytes, the limit is 67108864 bytes");
  }
}

TEST(DocumentTest, keeps_deep_nesting_and_long_text_whole) {
  std::string html;
  for (int i = 0; i < 1000; ++i) html += "<div>";
  html += "deep";
  html += "<p>" + std::string(11 * 1000 * 1000, 'x') + "</p><p id='after'>after</p>";
  const Document document(html);
  // Each div holds another div or the text, so a match here would mean that content was dropped
  // somewhere in the nesting.
  const std::vector<Element> deep = select_all(document, Selector::parse("div:empty"));
  EXPECT_TRUE(deep.empty());
  const std::vector<Element> paragraphs = select_all(document, Selector::parse("p"));
  ASSERT_EQ(paragraphs.size(), 2u);
  // One piece of 11,000,000 bytes shows that the long text is neither cut nor split; the paragraph
  // found after it shows that parsing went on.
  EXPECT_EQ(paragraphs[0].text_pieces().at(0).size(), 11u * 1000 * 1000);
  EXPECT_EQ(paragraphs[1].attribute("id"), "after");
}

TEST(DocumentTest, parses_on_several_threads_at_once) {
  std::vector<std::size_t> counts(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    // t is captured by value because the loop changes it, while counts is shared by reference.
    // Each thread adds only to its own slot and the vector is not resized, so no lock is needed.
    threads.emplace_back([&counts, t] {
      for (int i = 0; i < 50; ++i) {
        const Document document("<div><a href=1>a</a><a href=2>b</a><p>&bad; <x</div>");
        counts[t] += document.body()->anchors_with_href().size();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 50 rounds with two links each make 100 per thread.
  EXPECT_EQ(counts, (std::vector<std::size_t>(4, 100)));
}

TEST(DocumentTest, created_element_is_outside_the_tree_and_lower_case) {
  Document document("<body><div id='a'><p>x</p></div></body>");
  Element container = document.create_element("DIV");
  EXPECT_EQ(container.tag_name(), "div");
  EXPECT_FALSE(container.parent().has_value());
  EXPECT_TRUE(container.children().empty());
  EXPECT_EQ(select_all(document, Selector::parse("div")).size(), 1u);

  container.append_child(select_all(document, Selector::parse("p")).at(0));
  EXPECT_TRUE(select_all(document, Selector::parse("p")).empty());
  EXPECT_EQ(tags_of(select_all(container, Selector::parse("p"))), (std::vector<std::string>{"p"}));
}

TEST(DocumentTest, created_elements_are_freed_exactly_once_wherever_they_end) {
  // Run under the sanitizer or valgrind build: every arrangement below must free each node
  // once, whether a created element stays detached, moves into another created element, or
  // moves into the tree, and whether the tree's root moves into a created element.
  Document document("<html><body><div id='a'><p>x</p></div></body></html>");
  Element kept_apart = document.create_element("div");
  Element inner = document.create_element("section");
  Element outer = document.create_element("article");
  Element into_tree = document.create_element("aside");
  outer.append_child(inner);
  document.body()->append_child(into_tree);
  kept_apart.append_child(select_all(document, Selector::parse("#a")).at(0));
  Element holder = document.create_element("main");
  holder.append_child(*document.root());
  EXPECT_FALSE(document.root().has_value());
  // div and p are absent because #a went to kept_apart before the root moved; holder is the scope
  // and is not listed itself.
  EXPECT_EQ(tags_of(select_all(holder, Selector::parse("*"))),
            (std::vector<std::string>{"html", "body", "aside"}));
}

TEST(DocumentTest, rejects_an_invalid_element_name) {
  Document document("");
  for (const char* name : {"", "a b", "<p>", "1a"}) {
    SCOPED_TRACE(name);
    try {
      document.create_element(name);
      ADD_FAILURE() << "accepted";
    } catch (const HtmlError& e) {
      // The name is quoted as given, so the empty name appears as two adjacent quotes.
      EXPECT_EQ(std::string(e.what()), "Invalid element name '" + std::string(name) + "'");
    }
  }
}

TEST(DocumentTest, moving_a_document_keeps_its_elements_valid) {
  Document first("<p id='x'>x</p>");
  Element created = first.create_element("div");
  Document second(std::move(first));
  // append_child refuses elements of two different documents, so success here shows that an
  // element created through first and one found through second still count as belonging together.
  created.append_child(select_all(second, Selector::parse("#x")).at(0));
  EXPECT_EQ(created.children().at(0).attribute("id"), "x");
}

}  // namespace
}  // namespace quarn::html
