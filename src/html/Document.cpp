#include "html/Document.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <string>
#include <utility>

#include "html/Errors.h"
#include "html/LibxmlScope.h"
#include "html/ParserInput.h"
#include "html/RawNode.h"
#include "text/AsciiCase.h"

namespace quarn::html {

namespace {

bool is_plain_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return false;
  for (char c : tag) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return (tag[0] >= 'a' && tag[0] <= 'z') || (tag[0] >= 'A' && tag[0] <= 'Z');
}

}  // namespace

Document::Document(std::string_view html) {
  std::string storage;
  html = parser_input(html, max_input_bytes, storage);
  LibxmlScope scope;
  HtmlParser parser = new_parser(html);
  htmlParseDocument(parser.get());
  doc_ = std::exchange(parser->myDoc, nullptr);
  if (doc_ == nullptr) {
    // libxml2 gives no tree for input it sees as empty; an empty tree behaves the same for
    // every caller (no root, no body, no matches).
    doc_ = htmlNewDocNoDtD(nullptr, nullptr);
    if (doc_ == nullptr) throw HtmlError("Cannot create an HTML document");
  }
}

Document::~Document() {
  release();
}

Document::Document(Document&& other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)), detached_(std::move(other.detached_)) {
  other.detached_.clear();
}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    release();
    doc_ = std::exchange(other.doc_, nullptr);
    detached_ = std::move(other.detached_);
    other.detached_.clear();
  }
  return *this;
}

void Document::release() noexcept {
  // Decide first, free second: freeing one root frees the roots that were moved into it,
  // so their parent pointers may not be read after any free.
  std::vector<xmlNode*> unattached;
  for (xmlNode* node : detached_) {
    if (node->parent == nullptr) unattached.push_back(node);
  }
  // Nodes before the document: their names live in the document's dictionary.
  for (xmlNode* node : unattached) xmlFreeNode(node);
  detached_.clear();
  if (doc_ != nullptr) xmlFreeDoc(doc_);
  doc_ = nullptr;
}

std::optional<Element> Document::root() const {
  xmlNode* root = xmlDocGetRootElement(doc_);
  if (root == nullptr) return std::nullopt;
  return Element(root);
}

std::optional<Element> Document::body() const {
  xmlNode* root = xmlDocGetRootElement(doc_);
  if (root == nullptr) return std::nullopt;
  if (RawNode::equals_ignoring_case(RawNode::name_of(root), "body")) return Element(root);
  xmlNode* scope = root;
  for (xmlNode* n = RawNode::first_in(scope); n != nullptr; n = RawNode::next_in(n, scope)) {
    if (RawNode::is_element(n) && RawNode::equals_ignoring_case(RawNode::name_of(n), "body")) {
      return Element(n);
    }
  }
  return std::nullopt;
}

Element Document::create_element(std::string_view tag) {
  if (!is_plain_tag(tag)) {
    throw HtmlError("Invalid element name '" + std::string(tag) + "'");
  }
  std::string name = text::ascii_lower(tag);
  detached_.reserve(detached_.size() + 1);
  xmlNode* node =
      xmlNewDocNode(doc_, nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
  if (node == nullptr) throw HtmlError("Cannot create element '" + name + "'");
  detached_.push_back(node);
  return Element(node);
}

}  // namespace quarn::html
