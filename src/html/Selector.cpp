#include "html/Selector.h"

#include <utility>

#include "html/RawNode.h"
#include "html/SelectorMatcher.h"
#include "html/SelectorParser.h"

namespace quarn::html {

namespace {

// One walk over the scope's subtree; the matcher decides each element once, so the result
// is in document order and free of duplicates by construction.
std::vector<Element> collect(const xmlNode* scope, const Selector& selector) {
  const SelectorMatcher matcher(selector);
  std::vector<Element> matches;
  for (xmlNode* n = RawNode::first_in(scope); n != nullptr; n = RawNode::next_in(n, scope)) {
    if (RawNode::is_element(n) && matcher.matches(n)) matches.emplace_back(n);
  }
  return matches;
}

}  // namespace

Selector::Selector(std::string text, std::vector<ComplexSelector> alternatives)
    : text_(std::move(text)), alternatives_(std::move(alternatives)) {}

Selector Selector::parse(std::string_view text) {
  return Selector(std::string(text), SelectorParser(text).parse());
}

std::vector<Element> select_all(const Document& scope, const Selector& selector) {
  return collect(reinterpret_cast<const xmlNode*>(scope.doc()), selector);
}

std::vector<Element> select_all(const Element& scope, const Selector& selector) {
  return collect(scope.node(), selector);
}

}  // namespace quarn::html
