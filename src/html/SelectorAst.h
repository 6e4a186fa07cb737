#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::html {

// The compiled form of a selector list, as plain records: SelectorParser builds it and
// SelectorMatcher reads it. Names that CSS compares without letter case are stored in
// lower case; ids, classes and attribute values are stored as written, escapes resolved.

struct AttributeTest {
  enum class Operator { exists, equals, includes, dash_match, prefix, suffix, substring };
  std::string name;
  Operator op = Operator::exists;
  std::string value;
  bool ignore_case = false;
};

// an+b over 1-based positions.
struct NthPattern {
  std::int64_t a = 0;
  std::int64_t b = 0;
  bool matches(std::int64_t position) const;
};

struct CompoundSelector;
struct ComplexSelector;
struct RelativeSelector;

struct PseudoClass {
  enum class Kind {
    first_child,
    last_child,
    only_child,
    nth_child,
    nth_last_child,
    nth_of_type,
    nth_last_of_type,
    first_of_type,
    last_of_type,
    only_of_type,
    empty,
    root,
    negation,  // :not(list): none of `selectors` matches
    any_of,    // :is(list) and :where(list): one of `selectors` matches
    has,       // :has(relative list): one of `relative` matches, anchored at the element
  };
  Kind kind = Kind::root;
  NthPattern nth;
  std::vector<ComplexSelector> selectors;
  std::vector<RelativeSelector> relative;
};

struct CompoundSelector {
  std::optional<std::string> tag;  // absent for the universal selector or no type at all
  std::vector<std::string> ids;
  std::vector<std::string> classes;
  std::vector<AttributeTest> attributes;
  std::vector<PseudoClass> pseudo_classes;
};

enum class Combinator { descendant, child, adjacent_sibling, general_sibling };

// compounds[i] is related to compounds[i + 1] by combinators[i]; the subject is the last.
struct ComplexSelector {
  std::vector<CompoundSelector> compounds;
  std::vector<Combinator> combinators;
};

// An argument of :has(): `selector` is matched with its first compound related to the
// anchor element by `leading` (":has(> a)" is a child a, ":has(a)" any descendant a).
struct RelativeSelector {
  Combinator leading = Combinator::descendant;
  ComplexSelector selector;
};

}  // namespace quarn::html
