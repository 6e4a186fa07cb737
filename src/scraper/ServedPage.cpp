/*
 * Collects what a page's HTML says of itself in one walk over its elements. Both read functions
 * feed the same FactsReader, one from a scan of the text and one from a parsed tree, so the same
 * rules apply to either source. The reader writes straight into the ServedPage being built.
 */
#include "scraper/ServedPage.h"

#include "html/Document.h"
#include "html/Element.h"
#include "html/ElementScan.h"
#include "robots/RobotsRules.h"
#include "text/AsciiCase.h"
#include "text/Trim.h"

namespace quarn::scraper {

namespace {

// Finds a whole word in a white-space separated list. Only the list is lowered, so `word` must be
// lower case. The added spaces let the first and last words match: "Alternate Canonical" becomes "
// alternate canonical ", which holds " canonical ", while "canonicals" gives no match.
bool has_word(const std::string& list, std::string_view word) {
  std::string spaced = " " + text::ascii_lower(list) + " ";
  for (char& c : spaced)
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f') c = ' ';
  return spaced.find(" " + std::string(word) + " ") != std::string::npos;
}

class FactsReader : public html::ElementVisitor {
 public:
  explicit FactsReader(ServedPage& page) : page_(page) {}

  void opened(const html::Element& element) override {
    if (element.has_tag("noscript")) {
      page_.has_noscript = true;
    } else if (element.has_tag("base")) {
      // A base without an href does not use up the first place, but one with an empty href does.
      if (!base_seen_ && element.has_attribute("href")) {
        base_seen_ = true;
        page_.base_href = element.attribute("href").value_or("");
      }
    } else if (element.has_tag("link")) {
      if (!canonical_seen_ && has_word(element.attribute("rel").value_or(""), "canonical") &&
          element.has_attribute("href")) {
        canonical_seen_ = true;
        page_.canonical_href = element.attribute("href").value_or("");
      }
    } else if (element.has_tag("meta")) {
      read_meta(element);
    }
  }

  html::AfterClose closed(const html::Element& element) override {
    // The title is read at its close because its text is not yet there when a scan opens it.
    if (!title_seen_ && element.has_tag("title")) {
      title_seen_ = true;
      std::string pieces;
      for (const auto& piece : element.text_pieces()) pieces += piece;
      page_.title = text::fold_white_space(pieces);
    }
    return html::AfterClose::Free;
  }

 private:
  void read_meta(const html::Element& element) {
    if (auto equiv = element.attribute("http-equiv");
        equiv && text::ascii_lower(text::trim(*equiv)) == "refresh")
      page_.has_meta_refresh = true;
    auto name = element.attribute("name");
    auto content = element.attribute("content");
    // A refresh tag usually has no name and leaves here, already noted above.
    if (!name || !content) return;
    const std::string lowered = text::ascii_lower(text::trim(*name));
    if (lowered == "robots" || lowered == robots::kProductToken)
      page_.robots_meta.push_back(*content);
  }

  ServedPage& page_;
  bool title_seen_ = false;
  bool base_seen_ = false;
  bool canonical_seen_ = false;
};

// Shows every element of the tree below `node` to `reader` as a scan would: opened, then its
// content, then closed.
void visit_tree(xmlNode* node, FactsReader& reader) {
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const html::Element element(child);
    reader.opened(element);
    visit_tree(child, reader);
    (void)reader.closed(element);
  }
}

}  // namespace

ServedPage ServedPage::read(const html::Document& document) {
  ServedPage page;
  FactsReader reader(page);
  // In libxml2 a document node starts with the same fields as any other node, `children` among
  // them, so the walk can begin at the document itself.
  visit_tree(reinterpret_cast<xmlNode*>(document.doc()), reader);
  return page;
}

ServedPage ServedPage::read(std::string_view html) {
  ServedPage page;
  FactsReader reader(page);
  html::scan_elements(html, reader);
  return page;
}

}  // namespace quarn::scraper
