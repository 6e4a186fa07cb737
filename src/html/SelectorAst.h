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
    negation,
  };
  Kind kind = Kind::root;
  NthPattern nth;
  std::vector<CompoundSelector> negated;  // for negation: matches when none of these does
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

}  // namespace quarn::html
