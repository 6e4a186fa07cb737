#pragma once

#include <string_view>

#include "html/Element.h"

namespace quarn::html {

// What becomes of an element once it has closed and been shown.
enum class AfterClose {
  // Stays, with everything in it, until its parent closes: an ancestor still to close needs
  // it.
  Keep,
  // Freed, and with it the text its parent holds so far, for nothing above needs either.
  Free,
  // Freed, its parent's content kept: the text before and after it stays two pieces, as if
  // the element had been moved out of the tree.
  Cut,
};

// What a scan shows of each element of a page.
class ElementVisitor {
 public:
  virtual ~ElementVisitor() = default;

  // The element has opened: its attributes and every ancestor are in place, nothing of its
  // content yet, and of its earlier siblings possibly nothing.
  virtual void opened(const Element& element) = 0;

  // The element has closed with all its content, less what was freed or cut from it.
  virtual AfterClose closed(const Element& element) = 0;
};

// Parses `html` exactly as Document does, in one pass, and shows every element to `visitor`
// as it opens and as it closes (each exactly once, an element's content before it, even where
// the markup never ends it); what has closed is freed unless the visitor keeps it. Only
// the open elements and what the visitor keeps are in memory, where a Document holds
// the whole tree, which for dense markup is many times the size of the page.
//
// Throws HtmlError for input over Document::max_input_bytes.
void scan_elements(std::string_view html, ElementVisitor& visitor);

}  // namespace quarn::html
