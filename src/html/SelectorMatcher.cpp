#include "html/SelectorMatcher.h"

#include <cstdint>
#include <string_view>

#include "html/RawNode.h"
#include "text/AsciiCase.h"

namespace quarn::html {

namespace {

bool is_html_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char fold(char c, bool ignore_case) {
  return ignore_case ? text::ascii_lower(c) : c;
}

bool same_text(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i], ignore_case) != fold(b[i], ignore_case)) return false;
  }
  return true;
}

bool contains_text(std::string_view haystack, std::string_view needle, bool ignore_case) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (same_text(haystack.substr(i, needle.size()), needle, ignore_case)) return true;
  }
  return false;
}

// True when `needle` is one of the white-space separated words of `list`.
bool has_word(std::string_view list, std::string_view needle, bool ignore_case) {
  if (needle.empty()) return false;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_html_whitespace(list[i])) ++i;
    const std::size_t start = i;
    while (i < list.size() && !is_html_whitespace(list[i])) ++i;
    if (i > start && same_text(list.substr(start, i - start), needle, ignore_case)) return true;
  }
  return false;
}

const xmlNode* parent_element(const xmlNode* node) {
  const xmlNode* parent = node->parent;
  return (parent != nullptr && RawNode::is_element(parent)) ? parent : nullptr;
}

const xmlNode* previous_element(const xmlNode* node) {
  for (const xmlNode* n = node->prev; n != nullptr; n = n->prev) {
    if (RawNode::is_element(n)) return n;
  }
  return nullptr;
}

const xmlNode* next_element(const xmlNode* node) {
  for (const xmlNode* n = node->next; n != nullptr; n = n->next) {
    if (RawNode::is_element(n)) return n;
  }
  return nullptr;
}

enum class Direction { from_start, from_end };
enum class Counting { all_elements, same_type };

// 1-based position among the element's siblings, counted from either end.
std::int64_t sibling_position(const xmlNode* element, Direction direction, Counting counting) {
  const std::string_view name = RawNode::name_of(element);
  std::int64_t position = 1;
  const xmlNode* n = element;
  while (true) {
    n = direction == Direction::from_start ? previous_element(n) : next_element(n);
    if (n == nullptr) return position;
    if (counting == Counting::all_elements ||
        RawNode::equals_ignoring_case(RawNode::name_of(n), name)) {
      ++position;
    }
  }
}

bool is_empty(const xmlNode* element) {
  for (const xmlNode* n = element->children; n != nullptr; n = n->next) {
    switch (n->type) {
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        continue;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (n->content != nullptr && n->content[0] != '\0') return false;
        continue;
      default:
        return false;
    }
  }
  return true;
}

bool is_document_node(const xmlNode* node) {
  return node != nullptr &&
         (node->type == XML_HTML_DOCUMENT_NODE || node->type == XML_DOCUMENT_NODE);
}

}  // namespace

SelectorMatcher::SelectorMatcher(const Selector& selector) : selector_(selector) {}

bool SelectorMatcher::matches(const xmlNode* element) const {
  for (const ComplexSelector& complex : selector_.alternatives()) {
    if (match_from(complex, complex.compounds.size() - 1, element) == Outcome::matched) {
      return true;
    }
  }
  return false;
}

SelectorMatcher::Outcome SelectorMatcher::match_from(const ComplexSelector& complex,
                                                     std::size_t index,
                                                     const xmlNode* element) const {
  if (!matches_compound(complex.compounds[index], element)) return Outcome::fails_locally;
  if (index == 0) return Outcome::matched;
  const std::size_t next = index - 1;
  switch (complex.combinators[next]) {
    case Combinator::descendant:
      for (const xmlNode* a = parent_element(element); a != nullptr; a = parent_element(a)) {
        const Outcome outcome = match_from(complex, next, a);
        if (outcome == Outcome::matched || outcome == Outcome::fails_completely) return outcome;
      }
      // No ancestor fits; a candidate further down would only see these same ancestors.
      return Outcome::fails_completely;
    case Combinator::child: {
      const xmlNode* parent = parent_element(element);
      if (parent == nullptr) return Outcome::fails_completely;
      return match_from(complex, next, parent);
    }
    case Combinator::adjacent_sibling: {
      const xmlNode* sibling = previous_element(element);
      if (sibling == nullptr) return Outcome::fails_all_siblings;
      return match_from(complex, next, sibling);
    }
    case Combinator::general_sibling:
      for (const xmlNode* s = previous_element(element); s != nullptr; s = previous_element(s)) {
        const Outcome outcome = match_from(complex, next, s);
        if (outcome != Outcome::fails_locally) return outcome;
      }
      return Outcome::fails_all_siblings;
  }
  return Outcome::fails_completely;
}

bool SelectorMatcher::matches_compound(const CompoundSelector& compound,
                                       const xmlNode* element) const {
  if (compound.tag && !RawNode::equals_ignoring_case(RawNode::name_of(element), *compound.tag)) {
    return false;
  }
  for (const std::string& id : compound.ids) {
    const xmlAttr* attribute = RawNode::find_attribute(element, "id");
    if (attribute == nullptr || RawNode::attribute_value(attribute, scratch_) != id) return false;
  }
  for (const std::string& name : compound.classes) {
    if (!has_class(element, name)) return false;
  }
  for (const AttributeTest& test : compound.attributes) {
    if (!matches_attribute(test, element)) return false;
  }
  for (const PseudoClass& pseudo : compound.pseudo_classes) {
    if (!matches_pseudo_class(pseudo, element)) return false;
  }
  return true;
}

bool SelectorMatcher::has_class(const xmlNode* element, const std::string& name) const {
  const xmlAttr* attribute = RawNode::find_attribute(element, "class");
  if (attribute == nullptr) return false;
  return has_word(RawNode::attribute_value(attribute, scratch_), name, false);
}

bool SelectorMatcher::matches_attribute(const AttributeTest& test, const xmlNode* element) const {
  const xmlAttr* attribute = RawNode::find_attribute(element, test.name);
  if (attribute == nullptr) return false;
  if (test.op == AttributeTest::Operator::exists) return true;
  const std::string_view value = RawNode::attribute_value(attribute, scratch_);
  const std::string_view wanted = test.value;
  const bool ic = test.ignore_case;
  switch (test.op) {
    case AttributeTest::Operator::exists:
      return true;
    case AttributeTest::Operator::equals:
      return same_text(value, wanted, ic);
    case AttributeTest::Operator::includes:
      return has_word(value, wanted, ic);
    case AttributeTest::Operator::dash_match:
      return same_text(value, wanted, ic) ||
             (value.size() > wanted.size() && value[wanted.size()] == '-' &&
              same_text(value.substr(0, wanted.size()), wanted, ic));
    case AttributeTest::Operator::prefix:
      return !wanted.empty() && value.size() >= wanted.size() &&
             same_text(value.substr(0, wanted.size()), wanted, ic);
    case AttributeTest::Operator::suffix:
      return !wanted.empty() && value.size() >= wanted.size() &&
             same_text(value.substr(value.size() - wanted.size()), wanted, ic);
    case AttributeTest::Operator::substring:
      return !wanted.empty() && contains_text(value, wanted, ic);
  }
  return false;
}

bool SelectorMatcher::matches_pseudo_class(const PseudoClass& pseudo,
                                           const xmlNode* element) const {
  using Kind = PseudoClass::Kind;
  switch (pseudo.kind) {
    case Kind::first_child:
      return previous_element(element) == nullptr;
    case Kind::last_child:
      return next_element(element) == nullptr;
    case Kind::only_child:
      return previous_element(element) == nullptr && next_element(element) == nullptr;
    case Kind::nth_child:
      return pseudo.nth.matches(
          sibling_position(element, Direction::from_start, Counting::all_elements));
    case Kind::nth_last_child:
      return pseudo.nth.matches(
          sibling_position(element, Direction::from_end, Counting::all_elements));
    case Kind::nth_of_type:
      return pseudo.nth.matches(
          sibling_position(element, Direction::from_start, Counting::same_type));
    case Kind::nth_last_of_type:
      return pseudo.nth.matches(
          sibling_position(element, Direction::from_end, Counting::same_type));
    case Kind::first_of_type:
      return sibling_position(element, Direction::from_start, Counting::same_type) == 1;
    case Kind::last_of_type:
      return sibling_position(element, Direction::from_end, Counting::same_type) == 1;
    case Kind::only_of_type:
      return sibling_position(element, Direction::from_start, Counting::same_type) == 1 &&
             sibling_position(element, Direction::from_end, Counting::same_type) == 1;
    case Kind::empty:
      return is_empty(element);
    case Kind::root:
      return is_document_node(element->parent);
    case Kind::negation:
      for (const CompoundSelector& compound : pseudo.negated) {
        if (matches_compound(compound, element)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace quarn::html
