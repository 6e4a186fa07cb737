#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "html/Element.h"

namespace quarn::html {

// One parsed HTML page. Owns the libxml2 tree and every element created for it, including
// those never attached to the tree; all of it is freed with the Document. Used by one
// thread at a time; different Documents may be parsed and used on different threads.
class Document {
 public:
  // Pages larger than this are refused rather than handed to the parser.
  static constexpr std::size_t max_input_bytes = 64u * 1024u * 1024u;

  // Parses UTF-8 `html` leniently: broken markup is repaired, never reported. Throws
  // HtmlError when the text is over max_input_bytes or libxml2 cannot allocate a tree.
  explicit Document(std::string_view html);
  ~Document();

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document element (`html`), absent only for a tree with no element at all.
  std::optional<Element> root() const;
  std::optional<Element> body() const;

  // A new, empty element of this document that has no place in the tree: selections on the
  // document do not see it or whatever is moved into it. `tag` must be a plain name
  // (letters, digits, '-'); it is stored in lower case.
  Element create_element(std::string_view tag);

  xmlDoc* doc() const { return doc_; }

 private:
  void release() noexcept;

  xmlDoc* doc_ = nullptr;
  // Roots of created elements; those still without a parent when the Document ends are
  // freed here, the others belong to whatever tree they were moved into.
  std::vector<xmlNode*> detached_;
};

}  // namespace quarn::html
