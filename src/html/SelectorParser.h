#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "html/SelectorAst.h"

namespace quarn::html {

// Compiles the text of a CSS selector list into SelectorAst records. Every rejection is a
// SelectorError naming the selector and what is wrong where, since these texts come from
// the user's settings and the message is what they will see.
class SelectorParser {
 public:
  // Selectors come from settings; anything longer is a mistake, not a selector.
  static constexpr std::size_t max_length = 16 * 1024;
  // Bounds the recursion of :not(), :is(), :where() and :has() inside one another, so that
  // neither parsing nor matching a hostile selector can exhaust the stack.
  static constexpr int max_nesting = 8;

  explicit SelectorParser(std::string_view text);

  std::vector<ComplexSelector> parse();

 private:
  ComplexSelector parse_complex();
  RelativeSelector parse_relative();
  Combinator consume_combinator();
  CompoundSelector parse_compound();
  void parse_id(CompoundSelector& compound);
  void parse_class(CompoundSelector& compound);
  void parse_attribute(CompoundSelector& compound);
  void parse_pseudo(CompoundSelector& compound);
  void parse_selector_arguments(PseudoClass& pseudo, const std::string& shown);
  NthPattern parse_nth(std::string_view pseudo_name);

  int peek(std::size_t offset = 0) const;
  bool at_end() const { return pos_ >= text_.size(); }
  bool at_complex_end() const;
  bool skip_whitespace();
  bool is_valid_escape(std::size_t at) const;
  bool starts_identifier(std::size_t at) const;
  std::string consume_identifier();
  void consume_escape(std::string& out);
  std::string consume_string();

  std::string where(std::size_t at) const;
  std::string character_at(std::size_t at) const;
  [[noreturn]] void fail(const std::string& detail) const;
  [[noreturn]] void fail_unexpected() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
  bool inside_has_ = false;
};

}  // namespace quarn::html
