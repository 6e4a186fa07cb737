#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

namespace quarn::html {

// Helpers over raw libxml2 nodes shared by Element, Document and the selector matcher,
// which must not allocate per node while walking a large page.
class RawNode {
 public:
  static bool equals_ignoring_case(std::string_view a, std::string_view b);

  static std::string_view name_of(const xmlNode* node);

  // The attribute node whose name equals `name` without regard to letter case, or null.
  static const xmlAttr* find_attribute(const xmlNode* element, std::string_view name);

  // The value of an attribute node. The HTML parser stores it as one text child, which is
  // returned as a view; a value made of several nodes is joined into `storage`.
  static std::string_view attribute_value(const xmlAttr* attribute, std::string& storage);

  // The node after `node` in document order inside `scope` (exclusive), or null at the end.
  // Descends only into elements: a DTD or entity node's children are declarations, not
  // content of the page.
  static xmlNode* next_in(const xmlNode* node, const xmlNode* scope);

  // The first node inside `scope` in document order, or null.
  static xmlNode* first_in(const xmlNode* scope);

  static bool is_element(const xmlNode* node) { return node->type == XML_ELEMENT_NODE; }
};

}  // namespace quarn::html
