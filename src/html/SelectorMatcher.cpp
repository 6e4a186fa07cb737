/*
 * Tests one element at a time against the compiled selector, from the subject leftwards. matches
 * tries the alternatives; match_from checks a compound on the element, then follows the combinator
 * to ancestors or earlier siblings and recurses to the compound on the left. matches_compound
 * covers the tests on a single element, and its pseudo-classes lead back into matches_complex for
 * :not(), :is() and :has(). The const methods share the mutable scratch_ buffer and remembered_
 * map, so one matcher must not be used from several threads at once.
 */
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

// An empty needle is found in every haystack, so the caller has to rule it out first.
bool contains_text(std::string_view haystack, std::string_view needle, bool ignore_case) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (same_text(haystack.substr(i, needle.size()), needle, ignore_case)) return true;
  }
  return false;
}

// True when `needle` is one of the white-space separated words of `list`.
bool has_word(std::string_view list, std::string_view needle, bool ignore_case) {
  // An empty string is not a word, so a test such as [class~=""] matches nothing.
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

// Gives null for the root element, whose parent is the document node, so loops that climb with it
// end there.
const xmlNode* parent_element(const xmlNode* node) {
  const xmlNode* parent = node->parent;
  return (parent != nullptr && RawNode::is_element(parent)) ? parent : nullptr;
}

// Text and comments between elements are stepped over, so "a + b" still matches when white space
// separates the two.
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

const xmlNode* first_child_element(const xmlNode* node) {
  for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
    if (RawNode::is_element(n)) return n;
  }
  return nullptr;
}

// Whether `element` stands in the relation `combinator` to `anchor`, as the right-hand
// side of "anchor <combinator> element".
bool is_related(const xmlNode* anchor, Combinator combinator, const xmlNode* element) {
  // The comparisons are between node pointers: the anchor is one particular node, not any element
  // that looks like it.
  switch (combinator) {
    case Combinator::descendant:
      for (const xmlNode* a = parent_element(element); a != nullptr; a = parent_element(a)) {
        if (a == anchor) return true;
      }
      return false;
    case Combinator::child:
      return parent_element(element) == anchor;
    case Combinator::adjacent_sibling:
      return previous_element(element) == anchor;
    case Combinator::general_sibling:
      for (const xmlNode* s = previous_element(element); s != nullptr; s = previous_element(s)) {
        if (s == anchor) return true;
      }
      return false;
  }
  return false;
}

// Whether a selector-list pseudo-class looks beyond the element itself, directly or through
// a nested one: only then is its result worth remembering.
bool walks_the_tree(const PseudoClass& pseudo) {
  if (pseudo.kind == PseudoClass::Kind::has) return true;
  for (const ComplexSelector& complex : pseudo.selectors) {
    // ":not(.a)" reads just the element and is tested afresh each time; ":not(.a .b)" has a
    // combinator and may climb to the root.
    if (!complex.combinators.empty()) return true;
    for (const CompoundSelector& compound : complex.compounds) {
      for (const PseudoClass& inner : compound.pseudo_classes) {
        // A nested pseudo-class that takes selectors counts at once, without checking whether its
        // own argument leaves the element.
        if (!inner.selectors.empty() || !inner.relative.empty()) return true;
      }
    }
  }
  return false;
}

enum class Direction { from_start, from_end };
enum class Counting { all_elements, same_type };

// 1-based position among the element's siblings, counted from either end.
std::int64_t sibling_position(const xmlNode* element, Direction direction, Counting counting) {
  const std::string_view name = RawNode::name_of(element);
  // The element itself is 1, and each counted sibling on the way to the chosen end adds one. For
  // the last p in "h1, p, p", counting from the start gives 3 over all elements and 2 over the
  // same type.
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

// Comments and processing instructions do not count as content. Text does, even if it is just
// white space, and so does a child element.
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
    if (matches_complex(complex, element, nullptr)) return true;
  }
  return false;
}

// Starts at the last compound, the subject. There must be at least one compound or the index would
// wrap round; parse_complex adds one before it does anything else.
bool SelectorMatcher::matches_complex(const ComplexSelector& complex, const xmlNode* element,
                                      const Anchor* anchor) const {
  return match_from(complex, complex.compounds.size() - 1, element, anchor) == Outcome::matched;
}

// Matches compounds[0..index] with `element` standing for compounds[index]. On failure the outcome
// tells the caller's loop which candidates are still worth trying: fails_locally rules out just
// this element, fails_all_siblings also its earlier siblings, fails_completely its ancestors as
// well. For "div > p a" on an a inside div, p, section, p, the inner p fits but its parent is
// section, which fails locally; the loop climbs on to the outer p, whose parent is the div, and
// the match succeeds.
SelectorMatcher::Outcome SelectorMatcher::match_from(const ComplexSelector& complex,
                                                     std::size_t index, const xmlNode* element,
                                                     const Anchor* anchor) const {
  if (!matches_compound(complex.compounds[index], element)) return Outcome::fails_locally;
  if (index == 0) {
    // Reached at the leftmost compound, the one that has to stand in the leading relation to the
    // :has() element. In ":has(> a b)" it is the a that must be a child of the anchor, not the b.
    if (anchor != nullptr && !is_related(anchor->element, anchor->leading, element)) {
      return Outcome::fails_locally;
    }
    return Outcome::matched;
  }
  const std::size_t next = index - 1;
  switch (complex.combinators[next]) {
    case Combinator::descendant:
      for (const xmlNode* a = parent_element(element); a != nullptr; a = parent_element(a)) {
        const Outcome outcome = match_from(complex, next, a, anchor);
        // A failure that covers siblings does not stop the climb, because a higher ancestor has
        // other siblings.
        if (outcome == Outcome::matched || outcome == Outcome::fails_completely) return outcome;
      }
      // No ancestor fits; a candidate further down would only see these same ancestors.
      return Outcome::fails_completely;
    case Combinator::child: {
      const xmlNode* parent = parent_element(element);
      // An element without a parent element is at the top, so there is no higher candidate left to
      // try either.
      if (parent == nullptr) return Outcome::fails_completely;
      return match_from(complex, next, parent, anchor);
    }
    case Combinator::adjacent_sibling: {
      const xmlNode* sibling = previous_element(element);
      // This element is the first among its siblings, so earlier ones do not exist; an ancestor of
      // it may still have some.
      if (sibling == nullptr) return Outcome::fails_all_siblings;
      return match_from(complex, next, sibling, anchor);
    }
    case Combinator::general_sibling:
      for (const xmlNode* s = previous_element(element); s != nullptr; s = previous_element(s)) {
        const Outcome outcome = match_from(complex, next, s, anchor);
        // Earlier siblings share this one's ancestors and have fewer siblings before them. A
        // failure that reaches beyond this element therefore holds for them too, and the loop can
        // stop.
        if (outcome != Outcome::fails_locally) return outcome;
      }
      return Outcome::fails_all_siblings;
  }
  return Outcome::fails_completely;
}

bool SelectorMatcher::matches_compound(const CompoundSelector& compound,
                                       const xmlNode* element) const {
  // An absent tag, as in "*" or ".a", accepts every element name. The tests that follow must all
  // pass, and the first failure ends the work.
  if (compound.tag && !RawNode::equals_ignoring_case(RawNode::name_of(element), *compound.tag)) {
    return false;
  }
  for (const std::string& id : compound.ids) {
    const xmlAttr* attribute = RawNode::find_attribute(element, "id");
    // Ids are compared with letter case. The value may be a view of scratch_, which the next
    // attribute read can overwrite, so it is used at once and not kept.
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
  // Decided before the value is read, so a value stored in several pieces is not joined for
  // nothing.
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
      // The wanted text must be the whole value or be followed by a hyphen: "en" accepts "en" and
      // "en-GB" but not "english". The length check keeps the index inside the value.
      return same_text(value, wanted, ic) ||
             (value.size() > wanted.size() && value[wanted.size()] == '-' &&
              same_text(value.substr(0, wanted.size()), wanted, ic));
    case AttributeTest::Operator::prefix:
      // Every value starts with the empty string, so an empty operand is refused here and in the
      // two cases below; otherwise [href^=""] would match each element that has the attribute.
      return !wanted.empty() && value.size() >= wanted.size() &&
             same_text(value.substr(0, wanted.size()), wanted, ic);
    case AttributeTest::Operator::suffix:
      // The length check must come before the subtraction, which would wrap round for a value
      // shorter than the operand.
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
      // A detached element has no parent at all and so is not a root.
      return is_document_node(element->parent);
    case Kind::negation:
    case Kind::any_of:
    case Kind::has:
      return matches_selector_argument(pseudo, element);
  }
  return false;
}

bool SelectorMatcher::matches_selector_argument(const PseudoClass& pseudo,
                                                const xmlNode* element) const {
  // Arguments that look just at the element are cheaper to evaluate again than to look up, so they
  // bypass the map.
  if (!walks_the_tree(pseudo)) return evaluate_selector_argument(pseudo, element);
  // The pseudo-class is identified by its address inside the selector, which must therefore stay
  // alive and unchanged while the matcher is in use. No anchor is part of the key, because the
  // evaluation does not depend on an enclosing one.
  const ArgumentAt key{&pseudo, element};
  if (const auto found = remembered_.find(key); found != remembered_.end()) return found->second;
  const bool result = evaluate_selector_argument(pseudo, element);
  // Evaluation may itself add entries or clear the map through nested arguments, so no iterator is
  // held across it and the size is checked afterwards.
  if (remembered_.size() >= max_remembered) remembered_.clear();
  remembered_.emplace(key, result);
  return result;
}

bool SelectorMatcher::evaluate_selector_argument(const PseudoClass& pseudo,
                                                 const xmlNode* element) const {
  switch (pseudo.kind) {
    case PseudoClass::Kind::negation:
      for (const ComplexSelector& complex : pseudo.selectors) {
        // The null anchor makes the argument independent of an enclosing :has(): its combinators
        // may climb past that element.
        if (matches_complex(complex, element, nullptr)) return false;
      }
      return true;
    case PseudoClass::Kind::any_of:
      for (const ComplexSelector& complex : pseudo.selectors) {
        if (matches_complex(complex, element, nullptr)) return true;
      }
      return false;
    case PseudoClass::Kind::has:
      for (const RelativeSelector& relative : pseudo.relative) {
        if (matches_relative(relative, element)) return true;
      }
      return false;
    default:
      return false;
  }
}

// Tries every element the argument's subject could be: the anchor's descendants, or its
// following siblings and their descendants. An argument of one compound with '>', '+' or '~'
// cannot reach below those children or siblings, so their subtrees are skipped then.
bool SelectorMatcher::matches_relative(const RelativeSelector& relative,
                                       const xmlNode* element) const {
  const Anchor anchor{element, relative.leading};
  const bool one_level = relative.selector.compounds.size() == 1;
  auto matches_in = [&](const xmlNode* root, bool include_root) {
    if (include_root && matches_complex(relative.selector, root, &anchor)) return true;
    for (const xmlNode* n = RawNode::first_in(root); n != nullptr; n = RawNode::next_in(n, root)) {
      // The search picks possible subjects; matches_complex then works leftwards from each and
      // checks the relation to the anchor at the end.
      if (RawNode::is_element(n) && matches_complex(relative.selector, n, &anchor)) return true;
    }
    return false;
  };
  switch (relative.leading) {
    case Combinator::descendant:
      return matches_in(element, false);
    case Combinator::child:
      // In ":has(> a b)" the b may be at any depth, so the whole subtree is searched. In ":has(>
      // a)" the children are enough.
      if (!one_level) return matches_in(element, false);
      for (const xmlNode* c = first_child_element(element); c != nullptr; c = next_element(c)) {
        if (matches_complex(relative.selector, c, &anchor)) return true;
      }
      return false;
    case Combinator::adjacent_sibling: {
      const xmlNode* sibling = next_element(element);
      if (sibling == nullptr) return false;
      return one_level ? matches_complex(relative.selector, sibling, &anchor)
                       : matches_in(sibling, true);
    }
    case Combinator::general_sibling:
      for (const xmlNode* s = next_element(element); s != nullptr; s = next_element(s)) {
        // With several compounds, as in ":has(~ a b)", the subject may be the sibling itself or
        // lie below it, so the sibling is included in its own search.
        if (one_level ? matches_complex(relative.selector, s, &anchor) : matches_in(s, true)) {
          return true;
        }
      }
      return false;
  }
  return false;
}

}  // namespace quarn::html
