/*
 * Compiles a selector text and runs it over a document or an element's subtree. Both select_all
 * overloads pass their scope to collect, which walks the nodes in order and asks one
 * SelectorMatcher about each element. Separately, looks_only_upward recurses through the compiled
 * form, pseudo-class arguments included, to learn whether siblings or descendants can affect a
 * match.
 */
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

// Declared ahead because the two overloads call each other: a pseudo-class argument is itself a
// complex selector.
bool looks_only_upward(const ComplexSelector& complex);

bool looks_only_upward(const PseudoClass& pseudo) {
  using Kind = PseudoClass::Kind;
  switch (pseudo.kind) {
    case Kind::root:
      return true;
    case Kind::negation:
    case Kind::any_of:
      for (const auto& argument : pseudo.selectors)
        if (!looks_only_upward(argument)) return false;
      return true;
    default:
      return false;
  }
}

bool looks_only_upward(const ComplexSelector& complex) {
  for (Combinator combinator : complex.combinators) {
    if (combinator != Combinator::descendant && combinator != Combinator::child) return false;
  }
  for (const auto& compound : complex.compounds) {
    for (const auto& pseudo : compound.pseudo_classes)
      if (!looks_only_upward(pseudo)) return false;
  }
  return true;
}

}  // namespace

// The html:: qualification reaches the free overloads, which the member's own name hides here.
bool Selector::looks_only_upward() const {
  for (const auto& alternative : alternatives_)
    if (!html::looks_only_upward(alternative)) return false;
  return true;
}

Selector::Selector(std::string text, std::vector<ComplexSelector> alternatives)
    : text_(std::move(text)), alternatives_(std::move(alternatives)) {}

Selector Selector::parse(std::string_view text) {
  return Selector(std::string(text), SelectorParser(text).parse());
}

std::vector<Element> select_all(const Document& scope, const Selector& selector) {
  // libxml2 gives xmlDoc the same leading fields as xmlNode, so the walk can read `children`
  // through this cast.
  return collect(reinterpret_cast<const xmlNode*>(scope.doc()), selector);
}

std::vector<Element> select_all(const Element& scope, const Selector& selector) {
  return collect(scope.node(), selector);
}

}  // namespace quarn::html
