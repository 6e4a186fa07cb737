/*
 * Runs CSS selectors through Selector::parse and select_all and compares the ids of the matches,
 * or the full text of the error, with tables of expected results. One matching table works on the
 * shared page in fixture, another gives each case a small page of its own. Because whole id lists
 * are compared, order and duplicates are checked along with the matches themselves. The remaining
 * tables hold selectors that must be refused, including those beyond the caps on size and nesting
 * depth.
 */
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
  // An element without an id appears as ?, so an unexpected match on one still makes the lists
  // differ.
  for (const Element& e : elements) ids.push_back(e.attribute("id").value_or("?"));
  return ids;
}

// One selector and the ids it must give, in document order and without repeats. An empty list
// means that the selector parses but selects nothing, as for #Content, because ids are compared in
// exact letter case.
struct MatchCase {
  std::string selector;
  std::vector<std::string> expected;
};

// In an+b, n runs through 0, 1, 2 and so on, and positions count from one. -2n+5 gives 5, 3, 1, so
// li1, li3 and li5 match; 3n-1 gives -1, 2, 5, so li2 and li5 do; 0n+0 asks for position 0 and
// finds nothing. Only elements count as siblings, so a1 is an only child despite the text before
// it. For :empty, text does count: the single space rules out blank, while the comment in empty2
// does not matter.
TEST(SelectorTest, selects_matches_in_document_order) {
  // C++ doubles each backslash, so the parser sees #a\3A b: the hex digits name the colon and the
  // one space after them ends the escape, giving the id a:b. In the same way \70 with a space and
  // a 1 gives p1, and \20 before World needs no space because W is no hex digit. An empty value
  // after ^=, $= or *= matches nothing. [lang|=en] takes en itself or en followed by a hyphen,
  // hence en-GB and en-US.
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
      {"p:not(div p)", {"p3", "p4", "p5"}},
      {"#sec > p:not(em + p)", {"p3"}},
      {"p:not(div > p, footer p)", {"p3", "p4"}},
  };
  // Selecting does not change the page, so it is parsed once and shared by the cases.
  const Document document(fixture);
  for (const MatchCase& c : cases) {
    // All cases report from the same line below, so the trace is what tells which selector failed.
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(ids_of(select_all(document, Selector::parse(c.selector))), c.expected);
  }
}

// The scope limits which elements may be returned, not which ones the selector may look at while
// matching.
TEST(SelectorTest, element_scope_excludes_the_scope_but_sees_its_ancestors) {
  const Document document(fixture);
  const Element content = select_all(document, Selector::parse("#content")).at(0);
  EXPECT_EQ(ids_of(select_all(content, Selector::parse("p"))),
            (std::vector<std::string>{"p1", "p2"}));
  // content is a div as well, but as the scope it does not appear among its own matches.
  EXPECT_EQ(ids_of(select_all(content, Selector::parse("div"))),
            (std::vector<std::string>{"empty1", "empty2", "blank"}));
  // body lies above the scope and still satisfies the left part of the selector.
  EXPECT_EQ(ids_of(select_all(content, Selector::parse("body p > a"))),
            (std::vector<std::string>{"a1"}));
  // content has the child a2 with an href and would match too; being the scope, it is left out and
  // p2 remains.
  EXPECT_EQ(ids_of(select_all(content, Selector::parse(":has(> a[href])"))),
            (std::vector<std::string>{"p2"}));
}

// Brings its own page, so that the same selector can be tried on different trees, as happens with
// div:has(a b).
struct PageCase {
  std::string selector;
  std::string html;  // the inside of <body>; every element of interest carries an id
  std::vector<std::string> expected;
};

// A selector inside :has() is tied to the element being tested. For div:has(a b) the a must lie
// inside the div: d3 matches although its a sits one level further down, but a div placed between
// an outer a and an inner b does not. With > in front of a, d3 drops out as well, because its a is
// a grandchild and not a child.
TEST(SelectorTest, selects_with_is_where_not_and_has) {
  // p:has(~ .y) looks at later siblings: a, b and c all stand before d, which has the class, while
  // d has nothing after it. With + the next element sibling must match, so a qualifies through b,
  // but c fails because i stands between it and d. In p:is(:not(.a), .b), p1 has both classes and
  // passes by the second item, p3 passes by the first, and p2 passes by neither.
  const std::vector<PageCase> cases = {
      // :is() and :where() match when any item does; complex items see the whole tree
      {"p:is(.a, .b)",
       R"(<p id="x" class="a"></p><p id="y" class="b"></p><p id="z"></p>)",
       {"x", "y"}},
      {"p:WHERE(.a, .b)",
       R"(<p id="x" class="a"></p><p id="y" class="b"></p><p id="z"></p>)",
       {"x", "y"}},
      {":is(section, article) > p",
       R"(<section id="s"><p id="p1"></p></section><article id="a"><p id="p2"></p></article>
          <div id="d"><p id="p3"></p></div>)",
       {"p1", "p2"}},
      {"p:is(div p)", R"(<div id="d"><p id="p1"></p></div><p id="p2"></p>)", {"p1"}},
      {"li:where(:nth-child(odd))",
       R"(<ul id="u"><li id="l1"></li><li id="l2"></li><li id="l3"></li></ul>)",
       {"l1", "l3"}},
      // :not() with complex items and lists
      {"li:not(.x li)",
       R"(<ul id="u" class="x"><li id="l1"></li></ul><ol id="o"><li id="l2"></li></ol>)",
       {"l2"}},
      {"li:not(.x > li, #l3)",
       R"(<ul id="u" class="x"><li id="l1"></li></ul>
          <ol id="o"><li id="l2"></li><li id="l3"></li></ol>)",
       {"l2"}},
      // nesting
      {"p:is(:not(.a), .b)",
       R"(<div id="d"><p id="p1" class="a b"></p><p id="p2" class="a"></p><p id="p3"></p></div>)",
       {"p1", "p3"}},
      {"div:has(> :is(.x, .y))",
       R"(<div id="d1"><i id="i1" class="x"></i></div><div id="d2"><i id="i2" class="y"></i></div>
          <div id="d3"><b id="b1"><i id="i3" class="x"></i></b></div>)",
       {"d1", "d2"}},
      {"div:not(:has(p))",
       R"(<div id="d1"><p id="p1"></p></div><div id="d2"><i id="i"></i></div>)",
       {"d2"}},
      {":is(:is(section div) p) b",
       R"(<section id="s"><div id="d1"><p id="p1"><b id="b1"></b></p></div></section>
          <div id="d2"><p id="p2"><b id="b2"></b></p></div>)",
       {"b1"}},
      {"p:is(:is(:is(:is(:is(:is(:is(:is(.a))))))))",
       R"(<p id="p1" class="a"></p><p id="p2"></p>)",
       {"p1"}},
      // :has() with a descendant, child, adjacent or general sibling relation
      {"div:has(.x)",
       R"(<div id="d1"><p id="c" class="x"></p></div>
          <div id="d2"><section id="s"><p id="g" class="x"></p></section></div>
          <div id="d3"></div>)",
       {"d1", "d2"}},
      {"div:has(> .x)",
       R"(<div id="d1"><p id="c" class="x"></p></div>
          <div id="d2"><section id="s"><p id="g" class="x"></p></section></div>)",
       {"d1"}},
      {":has(.x)",
       R"(<div id="d1"><section id="s"><p id="g" class="x"></p></section></div>)",
       {"html", "body", "d1", "s"}},
      {"p:has(+ .y)",
       R"(<p id="a"></p><p id="b" class="y"></p><p id="c"></p>
          <i id="i"></i><p id="d" class="y"></p>)",
       {"a"}},
      {"p:has(~ .y)",
       R"(<p id="a"></p><p id="b" class="y"></p><p id="c"></p>
          <i id="i"></i><p id="d" class="y"></p>)",
       {"a", "b", "c"}},
      {"p:has(> b, + span)",
       R"(<p id="p1"><b id="b1"></b></p><p id="p2"></p><span id="s1"></span><p id="p3"></p>)",
       {"p1", "p2"}},
      // several compounds inside :has(): the first is related to the anchor, not just anywhere
      {"div:has(> a b)",
       R"(<div id="d1"><a id="a1"><b id="b1"></b></a></div><div id="d2"><b id="b2"></b></div>
          <div id="d3"><span id="s3"><a id="a3"><b id="b3"></b></a></span></div>)",
       {"d1"}},
      {"div:has(a b)",
       R"(<div id="d1"><a id="a1"><b id="b1"></b></a></div><div id="d2"><b id="b2"></b></div>
          <div id="d3"><span id="s3"><a id="a3"><b id="b3"></b></a></span></div>)",
       {"d1", "d3"}},
      {"div:has(a b)", R"(<a id="outer"><div id="d"><b id="inner"></b></div></a>)", {}},
      {"div:has(+ p > b)",
       R"(<div id="d1"></div><p id="p1"><b id="b1"></b></p><div id="d2"></div><p id="p2"></p>
          <div id="d3"></div><span id="s"></span><p id="p3"><b id="b3"></b></p>)",
       {"d1"}},
      {"p:has(~ .y .z)",
       R"(<p id="a"></p><p id="b" class="y"><i id="i" class="z"></i></p><p id="c"></p>)",
       {"a"}},
      {"p:has(~ p > .z)",
       R"(<p id="a"><i id="i1" class="z"></i></p><p id="b"></p>
          <p id="c"><i id="i2" class="z"></i></p>)",
       {"a", "b"}},
      {"section:has(:not(.x))",
       R"(<section id="s1"><i class="x"></i></section><section id="s2"><i></i></section>)",
       {"s2"}},
      // one result per element, in document order, however many items match it
      {":is(p, .a), p.a, :has(> .a)",
       R"(<div id="d"><p id="p1" class="a"></p><i id="i" class="a"></i><p id="p2"></p></div>)",
       {"d", "p1", "i", "p2"}},
  };
  for (const PageCase& c : cases) {
    // The page belongs in the trace because a selector alone does not identify the case.
    SCOPED_TRACE(c.selector + " in " + c.html);
    // html and body get ids too, because a selector such as :has(.x) also returns the ancestors of
    // the match, up to html.
    const Document document(R"(<!DOCTYPE html><html id="html"><head></head><body id="body">)" +
                            c.html + "</body></html>");
    EXPECT_EQ(ids_of(select_all(document, Selector::parse(c.selector))), c.expected);
  }
}

// message is the part that follows the quoted selector; the common beginning is added where the
// texts are compared.
struct InvalidCase {
  std::string selector;
  std::string message;
};

// Positions count from one and point at the place where parsing got stuck: in a] the bracket is at
// 2. For an unterminated string it is the opening quote, 7 in [href='x]. A bracket or parenthesis
// that is not closed is reported as missing at the end, and this comes before any complaint about
// an absent selector inside, as p:is( and p:where(a b, show.
TEST(SelectorTest, rejects_invalid_selectors_with_a_clear_message) {
  // A leading combinator is refused in :not() and :is(), but :has() takes one and then complains
  // only if no selector follows it. Pseudo-class names appear in lower case in the messages, so
  // p:IS(a, ) is reported as ':is()'. A :has() inside another is found even with an :is() between
  // them: in p:has(:is(:has(b))) position 16 is the b, the first character after the inner opening
  // parenthesis.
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
      {"p:contains(a)", "unsupported pseudo-class ':contains()'"},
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
      {"p:not", "':not' needs a selector in parentheses"},
      {"p:not(a,)", "expected a selector inside ':not()' at position 9"},
      {"p:not(> a)", "expected a selector before '>'"},
      {"p:not(a >)", "expected a selector after '>'"},
      // :is(), :where() and :has() take whole lists, and every item must be valid
      {"p:is(", "missing ')' at the end"},
      {"p:is()", "expected a selector inside ':is()' at position 6"},
      {"p:is(,a)", "expected a selector inside ':is()' at position 6"},
      {"p:IS(a, )", "expected a selector inside ':is()' at position 9"},
      {"p:where(a b", "missing ')' at the end"},
      {"p:where(a b,", "missing ')' at the end"},
      {"p:is(a))", "unexpected character ')' at position 8"},
      {"p:is(a)b", "unexpected character 'b' at position 8"},
      {"p:is(a !)", "unexpected character '!' at position 8"},
      {"p:is(a:hover)", "unsupported pseudo-class ':hover'"},
      {"p:is(a::before)", "pseudo-elements are not supported ('::before')"},
      {"p:is(+ a)", "expected a selector before '+'"},
      {"p:is", "':is' needs a selector in parentheses"},
      {"p:where", "':where' needs a selector in parentheses"},
      {"p:has", "':has' needs a selector in parentheses"},
      {"p:has()", "expected a selector inside ':has()' at position 7"},
      {"p:has(  )", "expected a selector inside ':has()' at position 9"},
      {"p:has(> )", "expected a selector after '>'"},
      {"p:has(>)", "expected a selector after '>'"},
      {"p:has(~ , a)", "expected a selector after '~'"},
      {"p:has(+ > a)", "expected a selector after '+'"},
      {"p:has(a,)", "expected a selector inside ':has()' at position 9"},
      {"p:has(a b", "missing ')' at the end"},
      {"p:has(a:has(b))", "':has()' cannot be nested inside ':has()' at position 13"},
      {"p:has(:is(:has(b)))", "':has()' cannot be nested inside ':has()' at position 16"},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.selector);
    try {
      // Parsing alone must throw; no document is involved, so a bad selector is reported before it
      // meets a page.
      Selector::parse(c.selector);
      ADD_FAILURE() << "accepted";
    } catch (const SelectorError& e) {
      // The selector is quoted unchanged, with its control characters and line breaks, so the
      // expected text can be built from the case itself.
      EXPECT_EQ(std::string(e.what()), "Invalid CSS selector '" + c.selector + "': " + c.message);
    }
  }
}

TEST(SelectorTest, rejects_selectors_over_the_size_and_nesting_caps) {
  // 16 * 1024 + 1 is 16385 bytes, one over the cap. The message for this gives the size and does
  // not quote the selector, unlike the other errors.
  const std::string long_text(16 * 1024 + 1, 'a');
  try {
    Selector::parse(long_text);
    ADD_FAILURE() << "accepted";
  } catch (const SelectorError& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid CSS selector: 16385 bytes, the limit is 16384 bytes");
  }
  // Exactly 16384 bytes still passes. The text is one long type name, so nothing but its size is
  // put to the test.
  EXPECT_NO_THROW(Selector::parse(std::string(16 * 1024, 'a')));

  // Eight levels of any of the selector-taking pseudo-classes are fine, nine are not.
  auto nest = [](const std::vector<std::string>& levels) {
    // Each level opens inside the one before it: two levels of :is give p:is(:is(a)).
    std::string text = "p";
    for (const std::string& level : levels) text += level + "(";
    text += "a";
    // One closing parenthesis per level keeps the text balanced, so a refusal cannot come from a
    // missing one.
    text += std::string(levels.size(), ')');
    return text;
  };
  struct NestingCase {
    // Pseudo-class names from the outside in, with the colon but without the parenthesis, which
    // nest adds.
    std::vector<std::string> levels;
    std::string message;  // empty when accepted
  };
  // :has occurs once here, since a second one inside it would be refused for that reason and not
  // for its depth.
  const std::vector<std::string> mixed = {":is", ":not", ":where", ":has",
                                          ":is", ":not", ":where", ":is"};
  // The ninth level differs in kind from the one around it, which shows that the pseudo-classes
  // share one depth count.
  std::vector<std::string> mixed_too_deep = mixed;
  mixed_too_deep.push_back(":not");
  // The position is the first character after the ninth opening parenthesis. Nine times ":not(" is
  // 45 characters, with the leading p 46, hence 47; ":is(" gives 1 + 36 + 1 = 38 and ":where(" 1 +
  // 63 + 1 = 65. The eight mixed levels take 41 characters and the added ":not(" 5, hence 48. With
  // 3000 levels the error is still at 38, so parsing stops at the ninth level instead of
  // descending further. That text has 15002 bytes, so the size cap plays no part.
  const std::vector<NestingCase> cases = {
      {std::vector<std::string>(8, ":not"), ""},
      {std::vector<std::string>(8, ":is"), ""},
      {mixed, ""},
      {std::vector<std::string>(9, ":not"), "':not()' nested too deeply at position 47"},
      {std::vector<std::string>(9, ":is"), "':is()' nested too deeply at position 38"},
      {std::vector<std::string>(9, ":where"), "':where()' nested too deeply at position 65"},
      {mixed_too_deep, "':not()' nested too deeply at position 48"},
      {std::vector<std::string>(3000, ":is"), "':is()' nested too deeply at position 38"},
  };
  for (const NestingCase& c : cases) {
    const std::string text = nest(c.levels);
    // Cut to 80 characters because the selector with 3000 levels would flood the failure output.
    SCOPED_TRACE(text.substr(0, 80));
    if (c.message.empty()) {
      EXPECT_NO_THROW(Selector::parse(text));
      // Without this, an accepted selector would go on to the ADD_FAILURE below.
      continue;
    }
    try {
      Selector::parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const SelectorError& e) {
      // The error quotes the whole selector, however long, so the comparison uses text and not the
      // shortened trace.
      EXPECT_EQ(std::string(e.what()), "Invalid CSS selector '" + text + "': " + c.message);
    }
  }
}

TEST(SelectorTest, selector_errors_are_html_errors) {
  // Callers that catch HtmlError must also receive selector errors. The tests above catch
  // SelectorError itself and would not notice if it stopped deriving from HtmlError.
  EXPECT_THROW(Selector::parse("div >"), HtmlError);
}

}  // namespace
}  // namespace quarn::html
