#include "html/ElementScan.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "html/Document.h"
#include "html/Errors.h"
#include "html/LibxmlScope.h"
#include "html/ParserInput.h"
#include "html/RawNode.h"

namespace quarn::html {

namespace {

// The scan rides on libxml2's own tree builder, so the elements are exactly those a Document
// gets: it calls the builder's handlers and then looks at what they built.
struct ScanState {
  ElementVisitor* visitor = nullptr;
  startElementSAXFunc build_start = nullptr;
  endElementSAXFunc build_end = nullptr;
  std::exception_ptr failure;
  std::vector<xmlNode*> open;  // shown opening, not yet closing, outermost first
};

ScanState& state_of(htmlParserCtxtPtr parser) {
  return *static_cast<ScanState*>(parser->_private);
}

void stop_with(htmlParserCtxtPtr parser, std::exception_ptr failure) {
  state_of(parser).failure = std::move(failure);
  xmlStopParser(parser);
}

// Frees `closed` and the text and comments its parent holds so far. The parent's text goes
// too because libxml2 appends new text to the parent's last child when that is text, using
// lengths it noted for the text node it made last; with the element between them gone, that
// would join two pieces the tree keeps apart.
void free_closed(htmlParserCtxtPtr parser, xmlNode* closed) {
  xmlNode* parent = closed->parent;
  xmlUnlinkNode(closed);
  xmlFreeNode(closed);
  if (parent != nullptr) {
    for (xmlNode* child = parent->children; child != nullptr;) {
      xmlNode* next = child->next;
      if (!RawNode::is_element(child)) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      }
      child = next;
    }
  }
  // Any text still to be joined to a last child is joined by the slow, exact path.
  parser->nodelen = 0;
  parser->nodemem = 0;
}

// Frees `closed` alone. When that leaves text last in its parent, an empty comment goes after
// it, so that the text still to come makes a piece of its own (see free_closed).
void cut_closed(htmlParserCtxtPtr parser, xmlNode* closed) {
  xmlNode* parent = closed->parent;
  xmlUnlinkNode(closed);
  xmlFreeNode(closed);
  if (parent != nullptr && parent->last != nullptr && parent->last->type == XML_TEXT_NODE) {
    xmlNode* mark = xmlNewDocComment(parent->doc, reinterpret_cast<const xmlChar*>(""));
    if (mark == nullptr) throw HtmlError("Cannot allocate a node while reading the page");
    xmlAddChild(parent, mark);
  }
  parser->nodelen = 0;
  parser->nodemem = 0;
}

// Shows `element` closed to the visitor and does with it what the visitor says.
void close_element(htmlParserCtxtPtr parser, xmlNode* element) {
  switch (state_of(parser).visitor->closed(Element(element))) {
    case AfterClose::Keep:
      break;
    case AfterClose::Free:
      free_closed(parser, element);
      break;
    case AfterClose::Cut:
      cut_closed(parser, element);
      break;
  }
}

// Closes what is open down to `element` (all when null), innermost first. libxml2 leaves an
// element without its end now and then (a start tag cut off by the end of the page); it is
// closed before anything around it, and whatever is left open at the end closes there.
void close_down_to(htmlParserCtxtPtr parser, xmlNode* element) {
  ScanState& state = state_of(parser);
  while (!state.open.empty()) {
    xmlNode* innermost = state.open.back();
    state.open.pop_back();
    close_element(parser, innermost);
    if (innermost == element) return;
  }
}

void on_start(void* context, const xmlChar* name, const xmlChar** attributes) {
  auto* parser = static_cast<htmlParserCtxtPtr>(context);
  ScanState& state = state_of(parser);
  xmlNode* parent = parser->node;
  state.build_start(context, name, attributes);
  xmlNode* opened = parser->node;
  // The builder opens nothing when it cannot allocate the element.
  if (state.failure || opened == parent || !RawNode::is_element(opened)) return;
  try {
    // What libxml2 left without its end is closed before anything opens beside it.
    while (!state.open.empty() && state.open.back() != parent) {
      xmlNode* left_open = state.open.back();
      state.open.pop_back();
      close_element(parser, left_open);
    }
    state.open.push_back(opened);
    state.visitor->opened(Element(opened));
  } catch (...) {
    stop_with(parser, std::current_exception());
  }
}

void on_end(void* context, const xmlChar* name) {
  auto* parser = static_cast<htmlParserCtxtPtr>(context);
  ScanState& state = state_of(parser);
  xmlNode* closing = parser->node;
  state.build_end(context, name);
  if (state.failure ||
      std::find(state.open.rbegin(), state.open.rend(), closing) == state.open.rend())
    return;
  try {
    close_down_to(parser, closing);
  } catch (...) {
    stop_with(parser, std::current_exception());
  }
}

struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

void scan_elements(std::string_view html, ElementVisitor& visitor) {
  std::string storage;
  html = parser_input(html, Document::max_input_bytes, storage);
  LibxmlScope scope;
  HtmlParser parser = new_parser(html);
  ScanState state;
  state.visitor = &visitor;
  state.build_start = parser->sax->startElement;
  state.build_end = parser->sax->endElement;
  parser->sax->startElement = on_start;
  parser->sax->endElement = on_end;
  parser->_private = &state;
  htmlParseDocument(parser.get());
  std::unique_ptr<xmlDoc, DocDeleter> doc(std::exchange(parser->myDoc, nullptr));
  if (state.failure) std::rethrow_exception(state.failure);
  close_down_to(parser.get(), nullptr);
}

}  // namespace quarn::html
