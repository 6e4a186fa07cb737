#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "html/Selector.h"
#include "html/SelectorAst.h"

namespace quarn::html {

// Decides whether one element matches a compiled selector list. Matching runs right to
// left: the subject compound is tested first, so most elements are rejected after one
// compound, and the combinators then walk up or back from the candidate. Each step reports
// how far a failure reaches, so that no ancestor or sibling chain is walked twice for the
// same candidate. Holds a reference to the selector; lives for one select_all.
class SelectorMatcher {
 public:
  explicit SelectorMatcher(const Selector& selector);

  bool matches(const xmlNode* element) const;

  // Drops what was remembered of elements. Needed before matching again when elements have
  // been freed since, as a page read in one pass frees them: a new element may take the
  // address of a freed one.
  void forget_elements() const {
    if (!remembered_.empty()) remembered_.clear();
  }

 private:
  enum class Outcome { matched, fails_locally, fails_all_siblings, fails_completely };

  // The element a :has() argument is matched against, and how its first compound relates
  // to it. That relation is one more test on the first compound, a fact about the element
  // alone, so the early exits of match_from stay sound.
  struct Anchor {
    const xmlNode* element;
    Combinator leading;
  };

  bool matches_complex(const ComplexSelector& complex, const xmlNode* element,
                       const Anchor* anchor) const;
  Outcome match_from(const ComplexSelector& complex, std::size_t index, const xmlNode* element,
                     const Anchor* anchor) const;
  bool matches_compound(const CompoundSelector& compound, const xmlNode* element) const;
  bool matches_relative(const RelativeSelector& relative, const xmlNode* element) const;
  bool matches_selector_argument(const PseudoClass& pseudo, const xmlNode* element) const;
  bool evaluate_selector_argument(const PseudoClass& pseudo, const xmlNode* element) const;
  bool matches_attribute(const AttributeTest& test, const xmlNode* element) const;
  bool matches_pseudo_class(const PseudoClass& pseudo, const xmlNode* element) const;
  bool has_class(const xmlNode* element, const std::string& name) const;

  const Selector& selector_;
  // Reused for the rare attribute value that the parser stored in several pieces.
  mutable std::string scratch_;

  // Results of :not(), :is(), :where() and :has() whose argument walks the tree, per element.
  // An outer combinator asks the same element again for every candidate below it, so without
  // them nested arguments cost depth to the power of the nesting. Cleared when full; only
  // the time saved is lost then.
  struct ArgumentAt {
    const PseudoClass* pseudo;
    const xmlNode* element;
    bool operator==(const ArgumentAt&) const = default;
  };
  struct ArgumentAtHash {
    std::size_t operator()(const ArgumentAt& key) const {
      return std::hash<const void*>()(key.pseudo) * 31 + std::hash<const void*>()(key.element);
    }
  };
  static constexpr std::size_t max_remembered = 1 << 20;
  mutable std::unordered_map<ArgumentAt, bool, ArgumentAtHash> remembered_;
};

}  // namespace quarn::html
