#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::html {

// A light, copyable handle on one element node of a Document. It owns nothing: it is valid
// while its Document lives, wherever the element is moved inside that document.
class Element {
 public:
  // `node` must be an element node; anything else is rejected with HtmlError.
  explicit Element(xmlNode* node);

  // Lower-case tag name.
  std::string tag_name() const;
  // Whether the tag name is `tag`, without regard to letter case.
  bool has_tag(std::string_view tag) const;

  // The attribute's value, names compared without regard to letter case.
  std::optional<std::string> attribute(std::string_view name) const;
  bool has_attribute(std::string_view name) const;

  std::optional<Element> parent() const;
  std::vector<Element> children() const;

  // Every text and CDATA node inside this element, in document order, comments excluded.
  std::vector<std::string> text_pieces() const;

  // Every `a` element with an `href` attribute inside this element, in document order.
  std::vector<Element> anchors_with_href() const;

  // Moves `child`, with everything inside it, from wherever it is to the end of this
  // element's children. Both must belong to the same Document; moving an element into itself
  // or into one of its own descendants is refused with HtmlError.
  void append_child(Element child);

  xmlNode* node() const { return node_; }

  friend bool operator==(const Element&, const Element&) = default;

 private:
  xmlNode* node_;
};

}  // namespace quarn::html
