#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "html/Document.h"
#include "html/Element.h"
#include "html/SelectorAst.h"

namespace quarn::html {

// A compiled CSS selector list. Compile once, match against any number of documents.
class Selector {
 public:
  // Throws SelectorError with a message that names the selector and the fault.
  static Selector parse(std::string_view text);

  const std::string& text() const { return text_; }
  const std::vector<ComplexSelector>& alternatives() const { return alternatives_; }

  // Whether a match is decided by the element and its ancestors alone: no sibling
  // combinator, no position among siblings, no :empty, no :has(). Such a selector can be
  // matched on each element as a page is read, before anything after it is known.
  bool looks_only_upward() const;

 private:
  Selector(std::string text, std::vector<ComplexSelector> alternatives);

  std::string text_;
  std::vector<ComplexSelector> alternatives_;
};

// Every element of the document's tree that matches, in document order, each once.
// Elements created with Document::create_element, and anything moved into them, are not
// part of the tree.
std::vector<Element> select_all(const Document& scope, const Selector& selector);

// Every element inside `scope` (not `scope` itself) that matches, in document order, each
// once. As in the browser, the combinators may reach ancestors outside the scope.
std::vector<Element> select_all(const Element& scope, const Selector& selector);

}  // namespace quarn::html
