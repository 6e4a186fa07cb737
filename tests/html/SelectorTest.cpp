#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/Document.h"
#include "html/Errors.h"
#include "html/Selector.h"

namespace quarn::html {
namespace {

// Every element carries an id so that a selection reads as a list of ids.
constexpr const char* fixture = R"(<!DOCTYPE html>
<html id="html" lang="en-GB">
<head id="head"><title id="title">T</title></head>
<body id="body">
  <div id="content" class="main wide">
    <h1 id="h1" class="Title">Heading</h1>
    <p id="p1" class="intro lead" data-x="alpha beta">One</p>
    <p id="p2" title="Hello World">Two <a id="a1" href="/one" rel="next">link</a></p>
    <ul id="list"><li id="li1">1</li><li id="li2">2</li><li id="li3">3</li><li id="li4">4</li><li id="li5">5</li></ul>
    <div id="empty1"></div>
    <div id="empty2"><!-- a comment --></div>
    <div id="blank"> </div>
    <span id="s1" lang="en-US"></span>
    <a id="a2" href="https://x.example/page.pdf" hreflang="EN">pdf</a>
    <a id="a3" name="anchor">no href</a>
  </div>
  <section id="sec">
    <p id="p3">Three</p>
    <em id="em1">e</em>
    <p id="p4">Four</p>
    <span id="a:b" class="x.y">escaped</span>
  </section>
  <footer id="foot"><p id="p5" class="lead">Five</p></footer>
</body>
</html>)";

std::vector<std::string> ids_of(const std::vector<Element>& elements) {
  std::vector<std::string> ids;
  for (const Element& e : elements) ids.push_back(e.attribute("id").value_or("?"));
  return ids;
}

struct MatchCase {
  std::string selector;
  std::vector<std::string> expected;
};

TEST(SelectorTest, selects_matches_in_document_order) {
  const std::vector<MatchCase> cases = {
      // types, universal, ids, classes; names ignore case, ids and classes do not
      {"p", {"p1", "p2", "p3", "p4", "p5"}},
      {"P", {"p1", "p2", "p3", "p4", "p5"}},
      {"#sec *", {"p3", "em1", "p4", "a:b"}},
      {"#content", {"content"}},
      {"#Content", {}},
      {"DIV#content > H1", {"h1"}},
      {".lead", {"p1", "p5"}},
      {".LEAD", {}},
      {".intro.lead", {"p1"}},
      {"p.lead", {"p1", "p5"}},
      {"h1.Title", {"h1"}},
      {"h1.title", {}},
      // attributes
      {"[title]", {"p2"}},
      {"[TITLE]", {"p2"}},
      {"[rel=next]", {"a1"}},
      {"[title='Hello World']", {"p2"}},
      {"[title=\"hello world\" i]", {"p2"}},
      {"[title='hello world']", {}},
      {"[title='Hello World' s]", {"p2"}},
      {"[data-x~=beta]", {"p1"}},
      {"[data-x~=alph]", {}},
      {"[data-x~='alpha beta']", {}},
      {"[lang|=en]", {"html", "s1"}},
      {"[lang|=en-GB]", {"html"}},
      {"[href^='https:']", {"a2"}},
      {"[href$='.pdf']", {"a2"}},
      {"[href*=one]", {"a1"}},
      {"[href^='']", {}},
      {"[href$='']", {}},
      {"[href*=\"\"]", {}},
      {"[hreflang=en i]", {"a2"}},
      {"[hreflang=en]", {}},
      {"[ id = 'a:b' ]", {"a:b"}},
      {"[title='Hello\\20World']", {"p2"}},
      {"a:not([href])", {"a3"}},
      // escapes in ids and classes
      {"#a\\:b", {"a:b"}},
      {"#a\\3A b", {"a:b"}},
      {"#a\\00003a b", {"a:b"}},
      {".x\\.y", {"a:b"}},
      {"#\\70 1", {"p1"}},
      // combinators
      {"div p", {"p1", "p2"}},
      {"body > p", {}},
      {"section > p", {"p3", "p4"}},
      {"body > div a", {"a1", "a2", "a3"}},
      {"h1 + p", {"p1"}},
      {"h1 ~ p", {"p1", "p2"}},
      {"p + em", {"em1"}},
      {"em ~ p", {"p4"}},
      {"p ~ p", {"p2", "p4"}},
      {"li + li + li", {"li3", "li4", "li5"}},
      {"* + li", {"li2", "li3", "li4", "li5"}},
      {"div>ul>li:nth-child(2)", {"li2"}},
      {"#sec > :nth-child(3)", {"p4"}},
      {"div p ~ p a", {"a1"}},
      {"h1 ~ * > a", {"a1"}},
      // lists: document order, no duplicates
      {"#p1, #content, h1", {"content", "h1", "p1"}},
      {"p, .lead", {"p1", "p2", "p3", "p4", "p5"}},
      // structural pseudo-classes
      {"li:first-child", {"li1"}},
      {"li:last-child", {"li5"}},
      {"li:nth-child(odd)", {"li1", "li3", "li5"}},
      {"li:nth-child(EVEN)", {"li2", "li4"}},
      {"li:nth-child(2n + 1)", {"li1", "li3", "li5"}},
      {"li:nth-child( 2n+ 1 )", {"li1", "li3", "li5"}},
      {"li:nth-child(2N -1)", {"li1", "li3", "li5"}},
      {"li:nth-child(-n+3)", {"li1", "li2", "li3"}},
      {"li:nth-child(+5)", {"li5"}},
      {"li:nth-child(n)", {"li1", "li2", "li3", "li4", "li5"}},
      {"li:nth-child(3n-1)", {"li2", "li5"}},
      {"li:nth-child(-2n+5)", {"li1", "li3", "li5"}},
      {"li:nth-child(0n+0)", {}},
      {"li:nth-last-child(2)", {"li4"}},
      {"p:nth-of-type(2)", {"p2", "p4"}},
      {"p:nth-last-of-type(1)", {"p2", "p4", "p5"}},
      {"p:first-of-type", {"p1", "p3", "p5"}},
      {"p:last-of-type", {"p2", "p4", "p5"}},
      {"p:only-of-type", {"p5"}},
      {":only-child", {"html", "title", "a1", "p5"}},
      {"div:empty", {"empty1", "empty2"}},
      {"span:empty", {"s1"}},
      {":root", {"html"}},
      {"body:not(:root)", {"body"}},
      // negation
      {"p:not(.lead)", {"p2", "p3", "p4"}},
      {"p:not(.lead, #p3)", {"p2", "p4"}},
      {"li:not(:first-child):not(:last-child)", {"li2", "li3", "li4"}},
      {"#sec :not(p)", {"em1", "a:b"}},
      {":not(*)", {}},
  };
  const Document document(fixture);
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(ids_of(select_all(document, Selector::parse(c.selector))), c.expected);
  }
}

TEST(SelectorTest, element_scope_excludes_the_scope_but_sees_its_ancestors) {
  const Document document(fixture);
  const Element content = select_all(document, Selector::parse("#content")).at(0);
  EXPECT_EQ(ids_of(select_all(content, Selector::parse("p"))),
            (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(ids_of(select_all(content, Selector::parse("div"))),
            (std::vector<std::string>{"empty1", "empty2", "blank"}));
  EXPECT_EQ(ids_of(select_all(content, Selector::parse("body p > a"))),
            (std::vector<std::string>{"a1"}));
}

struct InvalidCase {
  std::string selector;
  std::string message;
};

TEST(SelectorTest, rejects_invalid_selectors_with_a_clear_message) {
  const std::vector<InvalidCase> cases = {
      {"", "the selector is empty"},
      {"  \n", "the selector is empty"},
      {"div >", "expected a selector after '>'"},
      {"div > > p", "expected a selector after '>'"},
      {"div +, p", "expected a selector after '+'"},
      {"> p", "expected a selector before '>'"},
      {"a,", "expected a selector after ','"},
      {"a, ,b", "expected a selector after ','"},
      {",a", "expected a selector before ','"},
      {"[href", "missing ']' at the end"},
      {"[href='x'", "missing ']' at the end"},
      {"a]", "unexpected character ']' at position 2"},
      {"a)", "unexpected character ')' at position 2"},
      {"a{", "unexpected character '{' at position 2"},
      {"ns|a", "unexpected character '|' at position 3"},
      {"*a", "unexpected character 'a' at position 2"},
      {"a\x01", "unexpected character 'U+0001' at position 2"},
      {"a\\", "invalid escape at position 2"},
      {"[href='x]", "unterminated string at position 7"},
      {"[title='a\nb']", "unterminated string at position 8"},
      {"#", "expected a name after '#' at the end"},
      {"#1a", "expected a name after '#' at position 2"},
      {"p.", "expected a name after '.' at the end"},
      {"[=x]", "expected an attribute name at position 2"},
      {"[a~x]", "expected an operator or ']' at position 3"},
      {"[a=]", "expected an attribute value at position 4"},
      {"[a=1]", "expected an attribute value at position 4"},
      {"[a=b c]", "unknown attribute flag 'c' at position 6"},
      {"[a=b ii]", "expected ']' at position 6"},
      {"p:hover", "unsupported pseudo-class ':hover'"},
      {"p:has(a)", "unsupported pseudo-class ':has()'"},
      {"p::before", "pseudo-elements are not supported ('::before')"},
      {"p:after", "pseudo-elements are not supported (':after')"},
      {"p:", "expected a pseudo-class name after ':' at the end"},
      {"li:nth-child", "':nth-child' needs an argument, as in ':nth-child(2n+1)'"},
      {"li:nth-child(2", "missing ')' at the end"},
      {"li:nth-child(2n+)",
       "invalid argument '2n+' for ':nth-child()', expected an+b, odd or even"},
      {"li:nth-child(- n)",
       "invalid argument '- n' for ':nth-child()', expected an+b, odd or even"},
      {"li:nth-child(2 n)",
       "invalid argument '2 n' for ':nth-child()', expected an+b, odd or even"},
      {"li:nth-of-type()", "invalid argument '' for ':nth-of-type()', expected an+b, odd or even"},
      {"li:nth-child(2n+1 of p)",
       "invalid argument '2n+1 of p' for ':nth-child()', expected an+b, odd or even"},
      {"p:not()", "expected a selector inside ':not()' at position 7"},
      {"p:not(a", "missing ')' at the end"},
      {"p:not(a b)", "':not()' accepts only compound selectors, found a combinator at position 8"},
      {"p:not(a > b)",
       "':not()' accepts only compound selectors, found a combinator at position 9"},
      {"p:not", "':not' needs a selector in parentheses"},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.selector);
    try {
      Selector::parse(c.selector);
      ADD_FAILURE() << "accepted";
    } catch (const SelectorError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid CSS selector '" + c.selector + "': " + c.message);
    }
  }
}

TEST(SelectorTest, rejects_selectors_over_the_size_and_nesting_caps) {
  const std::string long_text(16 * 1024 + 1, 'a');
  try {
    Selector::parse(long_text);
    ADD_FAILURE() << "accepted";
  } catch (const SelectorError& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid CSS selector: 16385 bytes, the limit is 16384 bytes");
  }
  EXPECT_NO_THROW(Selector::parse(std::string(16 * 1024, 'a')));

  std::string nested = "p";
  for (int i = 0; i < 9; ++i) nested += ":not(";
  nested += "a";
  for (int i = 0; i < 9; ++i) nested += ")";
  EXPECT_THROW(Selector::parse(nested), SelectorError);
}

TEST(SelectorTest, selector_errors_are_html_errors) {
  EXPECT_THROW(Selector::parse("div >"), HtmlError);
}

}  // namespace
}  // namespace quarn::html
