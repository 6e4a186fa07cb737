// libFuzzer target: compiles arbitrary bytes as a CSS selector list and, when they compile,
// matches the result against a small fixed page from the document and from an element.
// Besides crashes and sanitizer reports, it aborts when a selection is out of document
// order or repeats an element, or when a failure is anything but SelectorError. A selector
// that compiles is also checked against its wrappings: ":is(S)" must select exactly what S
// selects and ":not(S)" exactly the other elements.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/Document.h"
#include "html/Errors.h"
#include "html/RawNode.h"
#include "html/Selector.h"

namespace {

using quarn::html::Document;
using quarn::html::Element;
using quarn::html::RawNode;

constexpr const char* page = R"(<!DOCTYPE html><html lang="en"><head><title>t</title></head>
<body><div id="content" class="main a-b"><h1 class="x">H</h1><p id="p1" data-x="a b">one
<a href="/a" title="T">a</a></p><ul><li>1</li><li class="odd">2</li><li>3</li></ul>
<div></div><div><!-- c --></div><span id="a:b" lang="en-US"> </span></div>
<section><p>two</p><em>e</em><p>three</p></section><footer><p class="x">f</p></footer>
</body></html>)";

struct Fixture {
  Document document{page};
  std::map<const xmlNode*, std::size_t> order;
  std::vector<Element> scopes;

  Fixture() {
    const xmlNode* scope = reinterpret_cast<const xmlNode*>(document.doc());
    std::size_t index = 0;
    for (const xmlNode* n = RawNode::first_in(scope); n != nullptr;
         n = RawNode::next_in(n, scope)) {
      if (RawNode::is_element(n)) order[n] = index++;
    }
    scopes.push_back(*document.body());
    scopes.push_back(select_all(document, quarn::html::Selector::parse("#content")).at(0));
  }
};

void check_order(const Fixture& fixture, const std::vector<Element>& matches) {
  std::size_t previous = 0;
  bool first = true;
  for (const Element& e : matches) {
    const auto found = fixture.order.find(e.node());
    if (found == fixture.order.end()) std::abort();
    if (!first && found->second <= previous) std::abort();
    previous = found->second;
    first = false;
  }
}

bool same_elements(const std::vector<Element>& a, const std::vector<Element>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].node() != b[i].node()) return false;
  }
  return true;
}

// Null when the wrapping itself is over the length or nesting caps.
std::optional<quarn::html::Selector> parse_wrapped(std::string_view pseudo, std::string_view text) {
  try {
    return quarn::html::Selector::parse(std::string(pseudo) + "(" + std::string(text) + ")");
  } catch (const quarn::html::SelectorError&) {
    return std::nullopt;
  }
}

void check_wrappings(const Fixture& fixture, std::string_view text,
                     const std::vector<Element>& matches) {
  if (const auto is = parse_wrapped(":is", text)) {
    if (!same_elements(select_all(fixture.document, *is), matches)) std::abort();
  }
  if (const auto negated = parse_wrapped(":not", text)) {
    const std::vector<Element> others = select_all(fixture.document, *negated);
    if (others.size() + matches.size() != fixture.order.size()) std::abort();
    std::size_t m = 0;
    for (const Element& e : others) {
      while (m < matches.size() &&
             fixture.order.at(matches[m].node()) < fixture.order.at(e.node())) {
        ++m;
      }
      if (m < matches.size() && matches[m].node() == e.node()) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const quarn::html::Selector selector = quarn::html::Selector::parse(text);
    const std::vector<Element> matches = quarn::html::select_all(fixture.document, selector);
    check_order(fixture, matches);
    check_wrappings(fixture, text, matches);
    for (const Element& scope : fixture.scopes) {
      check_order(fixture, quarn::html::select_all(scope, selector));
    }
  } catch (const quarn::html::SelectorError&) {
  }
  return 0;
}
