/*
 * Reads libxml2 nodes in place: names and most attribute values come back as views into the tree,
 * and a subtree is walked without a stack by climbing back through the parent links.
 */
#include "html/RawNode.h"

#include "text/AsciiCase.h"

namespace quarn::html {

bool RawNode::equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view RawNode::name_of(const xmlNode* node) {
  if (node->name == nullptr) return {};
  return reinterpret_cast<const char*>(node->name);
}

const xmlAttr* RawNode::find_attribute(const xmlNode* element, std::string_view name) {
  for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    if (a->name != nullptr && equals_ignoring_case(reinterpret_cast<const char*>(a->name), name)) {
      return a;
    }
  }
  return nullptr;
}

// The returned view lasts only until the tree or `storage` changes. An attribute with no child
// node gives an empty view.
std::string_view RawNode::attribute_value(const xmlAttr* attribute, std::string& storage) {
  const xmlNode* first = attribute->children;
  if (first == nullptr) return {};
  if (first->next == nullptr && first->type == XML_TEXT_NODE && first->content != nullptr) {
    return reinterpret_cast<const char*>(first->content);
  }
  storage.clear();
  for (const xmlNode* n = first; n != nullptr; n = n->next) {
    if (n->content != nullptr) storage += reinterpret_cast<const char*>(n->content);
  }
  return storage;
}

xmlNode* RawNode::first_in(const xmlNode* scope) {
  return scope->children;
}

xmlNode* RawNode::next_in(const xmlNode* node, const xmlNode* scope) {
  if (is_element(node) && node->children != nullptr) return node->children;
  // `scope` is tested before its own `next` is read, so the climb ends there instead of running on
  // into the nodes that follow the subtree.
  while (node != nullptr && node != scope) {
    if (node->next != nullptr) return node->next;
    node = node->parent;
  }
  return nullptr;
}

}  // namespace quarn::html
