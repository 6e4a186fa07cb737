/*
 * Reads and moves nodes of a libxml2 tree through a handle that holds just a pointer. Lookups
 * either look at the node's direct links or walk its whole subtree in document order, and they
 * return new handles or copied strings. The one change to the tree, a move, checks everything
 * before it unlinks anything, so a refused move leaves the tree as it was.
 */
#include "html/Element.h"

#include "html/Errors.h"
#include "html/RawNode.h"
#include "text/AsciiCase.h"

namespace quarn::html {

namespace {

bool is_text_like(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

bool is_same_or_ancestor(const xmlNode* candidate, const xmlNode* node) {
  for (const xmlNode* n = node; n != nullptr; n = n->parent) {
    if (n == candidate) return true;
  }
  return false;
}

}  // namespace

// The other methods dereference node_ without a test and rely on this check.
Element::Element(xmlNode* node) : node_(node) {
  if (node_ == nullptr || !RawNode::is_element(node_)) {
    throw HtmlError("An element handle needs an element node");
  }
}

std::string Element::tag_name() const {
  return text::ascii_lower(RawNode::name_of(node_));
}

bool Element::has_tag(std::string_view tag) const {
  return RawNode::equals_ignoring_case(RawNode::name_of(node_), tag);
}

// An attribute that is absent gives nullopt, which keeps it distinct from one that is present.
std::optional<std::string> Element::attribute(std::string_view name) const {
  const xmlAttr* found = RawNode::find_attribute(node_, name);
  if (found == nullptr) return std::nullopt;
  std::string storage;
  return std::string(RawNode::attribute_value(found, storage));
}

bool Element::has_attribute(std::string_view name) const {
  return RawNode::find_attribute(node_, name) != nullptr;
}

// The root element's parent is the document node, not an element, so the root gives nullopt.
std::optional<Element> Element::parent() const {
  if (node_->parent == nullptr || !RawNode::is_element(node_->parent)) return std::nullopt;
  return Element(node_->parent);
}

std::vector<Element> Element::children() const {
  std::vector<Element> result;
  for (xmlNode* n = node_->children; n != nullptr; n = n->next) {
    if (RawNode::is_element(n)) result.emplace_back(n);
  }
  return result;
}

// One piece per node, never joined: `<p>a<b>b</b>c</p>` gives "a", "b", "c".
std::vector<std::string> Element::text_pieces() const {
  std::vector<std::string> pieces;
  for (xmlNode* n = RawNode::first_in(node_); n != nullptr; n = RawNode::next_in(n, node_)) {
    if (is_text_like(n) && n->content != nullptr) {
      pieces.emplace_back(reinterpret_cast<const char*>(n->content));
    }
  }
  return pieces;
}

std::vector<Element> Element::anchors_with_href() const {
  std::vector<Element> anchors;
  for (xmlNode* n = RawNode::first_in(node_); n != nullptr; n = RawNode::next_in(n, node_)) {
    if (RawNode::is_element(n) && RawNode::equals_ignoring_case(RawNode::name_of(n), "a") &&
        RawNode::find_attribute(n, "href") != nullptr) {
      anchors.emplace_back(n);
    }
  }
  return anchors;
}

void Element::append_child(Element child) {
  xmlNode* moved = child.node_;
  if (moved->doc != node_->doc) {
    throw HtmlError("Cannot move an element between two documents");
  }
  // Such a move would make a cycle of parent links, and walks up or down the tree would not end.
  if (is_same_or_ancestor(moved, node_)) {
    throw HtmlError("Cannot move an element into itself or into one of its descendants");
  }
  // Unlinking first keeps the old parent and siblings from still pointing at the moved node.
  xmlUnlinkNode(moved);
  // xmlAddChild merges text nodes into a neighbour and frees them; `moved` is an element,
  // so it is always linked as it is and the handle stays valid.
  xmlAddChild(node_, moved);
}

}  // namespace quarn::html
