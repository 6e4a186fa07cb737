/*
 * Turns the text of a selector list into the records that SelectorMatcher reads, by recursive
 * descent over one position, pos_. parse splits the list at commas, parse_complex joins compounds
 * with combinators, and parse_compound hands each '#', '.', '[' or ':' to its own method. Selector
 * arguments of pseudo-classes go back into parse_complex, with nesting_ and inside_has_ recording
 * where the parser is. Methods leave pos_ just after what they consumed, and errors are thrown as
 * SelectorError, so no partial result is returned.
 */
#include "html/SelectorParser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "html/Errors.h"
#include "text/AsciiCase.h"

namespace quarn::html {

namespace {

// These tests take an int because peek gives -1 at the end of the text, which none of them
// accepts; loops built on them stop there without a separate check.
bool is_whitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool is_newline(int c) {
  return c == '\n' || c == '\r' || c == '\f';
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Bytes of multi-byte UTF-8 sequences count as name characters, as non-ASCII code points do.
bool is_name_start(int c) {
  return is_letter(c) || c == '_' || c >= 0x80;
}
bool is_name_char(int c) {
  return is_name_start(c) || is_digit(c) || c == '-';
}
bool is_combinator(int c) {
  return c == '>' || c == '+' || c == '~';
}

// The argument must already have passed is_hex_digit; another character would give a meaningless
// number.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Expects a valid code point, which consume_escape ensures. The first byte carries the length and
// the top bits, the others six bits each: U+00E9 becomes C3 A9, from 0xE9 >> 6 = 3 and 0xE9 & 0x3F
// = 0x29.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

struct NamedPseudo {
  std::string_view name;
  PseudoClass::Kind kind;
};

// Names accepted without parentheses. They are in lower case because parse_pseudo lowers the
// written name before comparing.
constexpr std::array<NamedPseudo, 8> plain_pseudo_classes{{
    {"first-child", PseudoClass::Kind::first_child},
    {"last-child", PseudoClass::Kind::last_child},
    {"only-child", PseudoClass::Kind::only_child},
    {"first-of-type", PseudoClass::Kind::first_of_type},
    {"last-of-type", PseudoClass::Kind::last_of_type},
    {"only-of-type", PseudoClass::Kind::only_of_type},
    {"empty", PseudoClass::Kind::empty},
    {"root", PseudoClass::Kind::root},
}};

// Names that need an an+b argument. parse_pseudo searches this table twice: to parse the argument,
// and to give a helpful message when the parentheses are absent.
constexpr std::array<NamedPseudo, 4> nth_pseudo_classes{{
    {"nth-child", PseudoClass::Kind::nth_child},
    {"nth-last-child", PseudoClass::Kind::nth_last_child},
    {"nth-of-type", PseudoClass::Kind::nth_of_type},
    {"nth-last-of-type", PseudoClass::Kind::nth_last_of_type},
}};

// The pseudo-classes whose argument is a selector list.
std::optional<PseudoClass::Kind> selector_pseudo_kind(std::string_view name) {
  if (name == "not") return PseudoClass::Kind::negation;
  if (name == "is" || name == "where") return PseudoClass::Kind::any_of;
  if (name == "has") return PseudoClass::Kind::has;
  return std::nullopt;
}

// Written with one colon for historical reasons, but still pseudo-elements.
constexpr std::array<std::string_view, 4> legacy_pseudo_elements{"before", "after", "first-line",
                                                                 "first-letter"};

// Positions far beyond any page's sibling count; keeps an+b arithmetic far from overflow.
constexpr std::int64_t nth_number_limit = 1'000'000'000;

}  // namespace

SelectorParser::SelectorParser(std::string_view text) : text_(text) {}

std::vector<ComplexSelector> SelectorParser::parse() {
  // Checked before any parsing. Unlike fail, this message does not repeat the text, which may be
  // very long here.
  if (text_.size() > max_length) {
    throw SelectorError("Invalid CSS selector: " + std::to_string(text_.size()) +
                        " bytes, the limit is " + std::to_string(max_length) + " bytes");
  }
  skip_whitespace();
  if (at_end()) fail("the selector is empty");
  if (peek() == ',') fail("expected a selector before ','");

  std::vector<ComplexSelector> list;
  while (true) {
    list.push_back(parse_complex());
    if (at_end()) break;
    // parse_complex stops only at the end or at a comma.
    ++pos_;
    skip_whitespace();
    // Catches both "a," and "a,,b", so an empty item does not slip into the list.
    if (at_end() || peek() == ',') fail("expected a selector after ','");
  }
  return list;
}

ComplexSelector SelectorParser::parse_complex() {
  const int first = peek();
  if (is_combinator(first)) {
    fail("expected a selector before '" + std::string(1, static_cast<char>(first)) + "'");
  }
  ComplexSelector complex;
  complex.compounds.push_back(parse_compound());
  while (true) {
    // White space is ambiguous until the next character is seen: it is a descendant combinator in
    // "a b", padding in "a > b", and nothing at all in "a ,b". It is therefore skipped first and
    // judged afterwards.
    const bool had_whitespace = skip_whitespace();
    if (at_complex_end()) return complex;
    Combinator combinator;
    if (is_combinator(peek())) {
      combinator = consume_combinator();
    } else if (had_whitespace) {
      combinator = Combinator::descendant;
    } else {
      // Two compounds with neither white space nor a combinator between them, as in "a*". The call
      // throws, so `combinator` is set whenever the code below runs.
      fail_unexpected();
    }
    complex.combinators.push_back(combinator);
    complex.compounds.push_back(parse_compound());
  }
}

RelativeSelector SelectorParser::parse_relative() {
  RelativeSelector relative;
  // Without a written combinator `leading` keeps its default, descendant, so ":has(a)" looks at
  // any depth.
  if (is_combinator(peek())) relative.leading = consume_combinator();
  relative.selector = parse_complex();
  return relative;
}

// Consumes one of '>', '+', '~' and the white space after it; a selector must follow.
Combinator SelectorParser::consume_combinator() {
  const int c = peek();
  ++pos_;
  skip_whitespace();
  const int next = peek();
  // Tested here so that the message can name the combinator left without a right-hand side, as in
  // "a >" or "a > > b". At the top level a ')' is left for parse_compound to report as an
  // unexpected character.
  if (next < 0 || next == ',' || is_combinator(next) || (nesting_ > 0 && next == ')')) {
    fail("expected a selector after '" + std::string(1, static_cast<char>(c)) + "'");
  }
  return c == '>'   ? Combinator::child
         : c == '+' ? Combinator::adjacent_sibling
                    : Combinator::general_sibling;
}

// Inside the parentheses of a pseudo-class the list also ends at ')'; at the top level a
// ')' is just an unexpected character.
bool SelectorParser::at_complex_end() const {
  return at_end() || peek() == ',' || (nesting_ > 0 && peek() == ')');
}

CompoundSelector SelectorParser::parse_compound() {
  CompoundSelector compound;
  bool any = false;
  // The tag stays absent for '*', which the matcher takes as no restriction on the name.
  if (peek() == '*') {
    ++pos_;
    any = true;
  } else if (starts_identifier(pos_)) {
    // A type name is possible just at the front, so the loop below does not look for one.
    compound.tag = text::ascii_lower(consume_identifier());
    any = true;
  }
  while (!at_end()) {
    const int c = peek();
    if (c == '#') {
      parse_id(compound);
    } else if (c == '.') {
      parse_class(compound);
    } else if (c == '[') {
      parse_attribute(compound);
    } else if (c == ':') {
      parse_pseudo(compound);
    } else {
      break;
    }
    any = true;
  }
  // Rejects a compound that consumed nothing, so the matcher is not given one that accepts every
  // element unless '*' was written.
  if (!any) {
    if (at_end()) fail("expected a selector at the end");
    fail_unexpected();
  }
  return compound;
}

void SelectorParser::parse_id(CompoundSelector& compound) {
  ++pos_;
  // A name cannot begin with a digit, so "#1a" is refused; the same id can be written "#\31 a".
  if (!starts_identifier(pos_)) fail("expected a name after '#' " + where(pos_));
  compound.ids.push_back(consume_identifier());
}

void SelectorParser::parse_class(CompoundSelector& compound) {
  ++pos_;
  if (!starts_identifier(pos_)) fail("expected a name after '.' " + where(pos_));
  compound.classes.push_back(consume_identifier());
}

void SelectorParser::parse_attribute(CompoundSelector& compound) {
  ++pos_;
  skip_whitespace();
  if (at_end()) fail("missing ']' at the end");
  if (!starts_identifier(pos_)) fail("expected an attribute name " + where(pos_));
  AttributeTest test;
  // Attribute names are lowered, while the value further down keeps its case and is compared
  // exactly unless the i flag is given.
  test.name = text::ascii_lower(consume_identifier());
  skip_whitespace();
  if (at_end()) fail("missing ']' at the end");
  // A bare [name] keeps the default operator, exists, and an empty value.
  if (peek() == ']') {
    ++pos_;
    compound.attributes.push_back(std::move(test));
    return;
  }
  const int c = peek();
  if (c == '=') {
    test.op = AttributeTest::Operator::equals;
    pos_ += 1;
  } else if (peek(1) == '=' && (c == '~' || c == '|' || c == '^' || c == '$' || c == '*')) {
    test.op = c == '~'   ? AttributeTest::Operator::includes
              : c == '|' ? AttributeTest::Operator::dash_match
              : c == '^' ? AttributeTest::Operator::prefix
              : c == '$' ? AttributeTest::Operator::suffix
                         : AttributeTest::Operator::substring;
    pos_ += 2;
  } else {
    fail("expected an operator or ']' " + where(pos_));
  }
  skip_whitespace();
  if (at_end()) fail("missing ']' at the end");
  // An unquoted value has to be a name: [width=10] is refused and [width="10"] accepted.
  if (peek() == '"' || peek() == '\'') {
    test.value = consume_string();
  } else if (starts_identifier(pos_)) {
    test.value = consume_identifier();
  } else {
    fail("expected an attribute value " + where(pos_));
  }
  skip_whitespace();
  // A flag is one letter standing alone. When more name characters or an escape follow, as in [a=b
  // ix], this is skipped and the check for ']' reports the error.
  if (is_letter(peek()) && !is_name_char(peek(1)) && peek(1) != '\\') {
    // Setting bit 0x20 lowers an ASCII letter: 'I' is 0x49 and becomes 0x69, 'i'. The s flag asks
    // for exact comparison, which is already the default.
    const int flag = peek() | 0x20;
    if (flag != 'i' && flag != 's') {
      fail("unknown attribute flag '" + character_at(pos_) + "' " + where(pos_));
    }
    test.ignore_case = flag == 'i';
    ++pos_;
    skip_whitespace();
  }
  if (at_end()) fail("missing ']' at the end");
  if (peek() != ']') fail("expected ']' " + where(pos_));
  ++pos_;
  compound.attributes.push_back(std::move(test));
}

void SelectorParser::parse_pseudo(CompoundSelector& compound) {
  const std::size_t start = pos_;
  ++pos_;
  if (peek() == ':') {
    ++pos_;
    if (!starts_identifier(pos_)) fail("expected a name after '::' " + where(pos_));
    // The name is consumed before failing so that the message can show the pseudo-element in full.
    consume_identifier();
    fail("pseudo-elements are not supported ('" + std::string(text_.substr(start, pos_ - start)) +
         "')");
  }
  if (!starts_identifier(pos_)) fail("expected a pseudo-class name after ':' " + where(pos_));
  const std::string name = text::ascii_lower(consume_identifier());
  // `written` keeps the colon, letter case and escapes of the source for messages; `name` is the
  // lowered form used for lookups.
  const std::string written(text_.substr(start, pos_ - start));

  PseudoClass pseudo;
  const bool takes_selectors = selector_pseudo_kind(name).has_value();
  // The parenthesis must follow the name directly. In ":not (a)" the space ends the name, and the
  // branch for missing parentheses reports it.
  if (peek() == '(') {
    ++pos_;
    if (takes_selectors) {
      pseudo.kind = *selector_pseudo_kind(name);
      parse_selector_arguments(pseudo, ":" + name + "()");
      compound.pseudo_classes.push_back(std::move(pseudo));
      return;
    }
    for (const NamedPseudo& candidate : nth_pseudo_classes) {
      if (candidate.name == name) {
        pseudo.kind = candidate.kind;
        // parse_nth expects to start just after '(' and consumes the ')' itself, as
        // parse_selector_arguments does.
        pseudo.nth = parse_nth(written);
        compound.pseudo_classes.push_back(std::move(pseudo));
        return;
      }
    }
    fail("unsupported pseudo-class '" + written + "()'");
  }
  for (const NamedPseudo& candidate : plain_pseudo_classes) {
    if (candidate.name == name) {
      pseudo.kind = candidate.kind;
      compound.pseudo_classes.push_back(std::move(pseudo));
      return;
    }
  }
  for (std::string_view element_name : legacy_pseudo_elements) {
    if (element_name == name) fail("pseudo-elements are not supported ('" + written + "')");
  }
  // Reached without parentheses, so a known name here means that the argument was left out.
  for (const NamedPseudo& candidate : nth_pseudo_classes) {
    if (candidate.name == name)
      fail("'" + written + "' needs an argument, as in '" + written + "(2n+1)'");
  }
  if (takes_selectors) fail("':" + name + "' needs a selector in parentheses");
  fail("unsupported pseudo-class '" + written + "'");
}

// The argument list of :not(), :is(), :where() or :has(), up to and including its ')'.
// Unlike the browser's forgiving lists, one invalid item rejects the whole selector: the
// text comes from settings, and a silently ignored part would select the wrong elements.
void SelectorParser::parse_selector_arguments(PseudoClass& pseudo, const std::string& shown) {
  // The limit bounds the recursion through parse_complex, and so the stack. The count also makes
  // at_complex_end accept ')' while an argument is being read. A throw leaves it raised, but
  // parsing has ended by then.
  if (++nesting_ > max_nesting) fail("'" + shown + "' nested too deeply " + where(pos_));
  const bool relative = pseudo.kind == PseudoClass::Kind::has;
  // A :has() inside :has() would cost a subtree walk per element of a subtree walk.
  if (relative && inside_has_) fail("':has()' cannot be nested inside ':has()' " + where(pos_));
  // The flag is saved and restored rather than cleared, because an :is() within :has() must not
  // reset it. ":has(:is(:has(a)))" is refused this way, while ":has(a):has(b)" is accepted.
  const bool was_inside_has = inside_has_;
  inside_has_ = inside_has_ || relative;
  while (true) {
    skip_whitespace();
    if (at_end()) fail("missing ')' at the end");
    // Covers an empty argument, a doubled comma and a trailing one: after "a," the loop comes back
    // here and finds the ')'.
    if (peek() == ')' || peek() == ',') {
      fail("expected a selector inside '" + shown + "' " + where(pos_));
    }
    if (relative) {
      pseudo.relative.push_back(parse_relative());
    } else {
      pseudo.selectors.push_back(parse_complex());
    }
    // The item stopped at ',', at ')' or at the end, after any white space.
    if (at_end()) fail("missing ')' at the end");
    if (peek() == ')') {
      ++pos_;
      break;
    }
    ++pos_;
  }
  inside_has_ = was_inside_has;
  --nesting_;
}

// Takes the text up to the next ')' as the argument, then reads it as a sign, a number, 'n' and a
// signed offset. "-n+3" gives a = -1 and b = 3, which matches positions 1 to 3. The "of" form, as
// in "2n+1 of a", is refused because text is left over after the offset.
NthPattern SelectorParser::parse_nth(std::string_view pseudo_name) {
  const std::size_t start = pos_;
  while (!at_end() && peek() != ')') ++pos_;
  if (at_end()) fail("missing ')' at the end");
  std::string_view argument = text_.substr(start, pos_ - start);
  ++pos_;
  while (!argument.empty() && is_whitespace(static_cast<unsigned char>(argument.front()))) {
    argument.remove_prefix(1);
  }
  while (!argument.empty() && is_whitespace(static_cast<unsigned char>(argument.back()))) {
    argument.remove_suffix(1);
  }
  // The return type exists just so that callers can write `return invalid()`; the call throws and
  // yields no pattern.
  auto invalid = [&]() -> NthPattern {
    fail("invalid argument '" + std::string(argument) + "' for '" + std::string(pseudo_name) +
         "()', expected an+b, odd or even");
  };
  const std::string lower = text::ascii_lower(argument);
  if (lower == "odd") return {2, 1};
  if (lower == "even") return {2, 0};

  std::size_t i = 0;
  auto at = [&](std::size_t k) -> int {
    return k < lower.size() ? static_cast<unsigned char>(lower[k]) : -1;
  };
  auto read_number = [&](std::int64_t& value) -> bool {
    const std::size_t first = i;
    value = 0;
    while (is_digit(at(i))) {
      // Clamped at every digit rather than at the end, so a long run of digits cannot overflow:
      // the largest intermediate value is 1,000,000,000 * 10 + 9.
      value = std::min<std::int64_t>(value * 10 + (at(i) - '0'), nth_number_limit);
      ++i;
    }
    return i > first;
  };

  std::int64_t sign = 1;
  if (at(i) == '+' || at(i) == '-') {
    sign = at(i) == '-' ? -1 : 1;
    ++i;
  }
  std::int64_t number = 0;
  const bool has_number = read_number(number);
  if (at(i) != 'n') {
    // A plain number such as "5" becomes a = 0, b = 5, which is that one position. A lone sign has
    // no digits and is invalid, and so is anything after the number.
    if (!has_number || i != lower.size()) return invalid();
    return {0, sign * number};
  }
  ++i;
  // A missing number before 'n' means 1, so "n" gives a = 1 and "-n" gives a = -1.
  NthPattern pattern{sign * (has_number ? number : 1), 0};
  while (is_whitespace(at(i))) ++i;
  if (i == lower.size()) return pattern;
  // After 'n' an offset needs its sign: "2n + 1" is accepted, "2n 1" is not.
  if (at(i) != '+' && at(i) != '-') return invalid();
  const std::int64_t offset_sign = at(i) == '-' ? -1 : 1;
  ++i;
  while (is_whitespace(at(i))) ++i;
  std::int64_t offset = 0;
  if (!read_number(offset) || i != lower.size()) return invalid();
  pattern.b = offset_sign * offset;
  return pattern;
}

// Goes through unsigned char so that bytes from 0x80 up stay positive and cannot be confused with
// the -1 that marks the end.
int SelectorParser::peek(std::size_t offset) const {
  const std::size_t at = pos_ + offset;
  return at < text_.size() ? static_cast<unsigned char>(text_[at]) : -1;
}

bool SelectorParser::skip_whitespace() {
  const std::size_t start = pos_;
  while (is_whitespace(peek())) ++pos_;
  return pos_ > start;
}

// A backslash that is the last byte, or stands before a line break, does not start an escape.
bool SelectorParser::is_valid_escape(std::size_t at) const {
  if (at + 1 >= text_.size() || text_[at] != '\\') return false;
  return !is_newline(static_cast<unsigned char>(text_[at + 1]));
}

// Looks ahead without moving pos_. A hyphen alone is not enough: "-a" and "--x" start a name, "-1"
// does not.
bool SelectorParser::starts_identifier(std::size_t at) const {
  auto byte = [&](std::size_t k) -> int {
    return k < text_.size() ? static_cast<unsigned char>(text_[k]) : -1;
  };
  const int c = byte(at);
  if (c == '-') {
    const int next = byte(at + 1);
    return is_name_start(next) || next == '-' || is_valid_escape(at + 1);
  }
  return is_name_start(c) || is_valid_escape(at);
}

// Call it after starts_identifier has accepted the position, as this loop alone would also take a
// leading digit or return an empty name.
std::string SelectorParser::consume_identifier() {
  std::string out;
  while (!at_end()) {
    const int c = peek();
    if (is_name_char(c)) {
      out += static_cast<char>(c);
      ++pos_;
    } else if (c == '\\') {
      if (!is_valid_escape(pos_)) fail("invalid escape " + where(pos_));
      consume_escape(out);
    } else {
      break;
    }
  }
  return out;
}

// Expects pos_ on a backslash with another byte after it; both callers check this, and the direct
// read of text_[pos_] depends on it.
void SelectorParser::consume_escape(std::string& out) {
  ++pos_;  // the backslash
  if (!is_hex_digit(peek())) {
    // One byte is enough even for a multi-byte character: its remaining bytes are 0x80 or above,
    // and the caller's loop copies them as ordinary characters.
    out += text_[pos_];
    ++pos_;
    return;
  }
  std::uint32_t code_point = 0;
  // At most six digits are taken, so the value stays within 0xFFFFFF and cannot overflow; a
  // seventh digit is ordinary text.
  for (int digits = 0; digits < 6 && is_hex_digit(peek()); ++digits) {
    code_point = code_point * 16 + static_cast<std::uint32_t>(hex_value(peek()));
    ++pos_;
  }
  // One white space character ends a hex escape and belongs to it ("\31 0" is "10").
  if (peek() == '\r' && peek(1) == '\n') {
    pos_ += 2;
  } else if (is_whitespace(peek())) {
    ++pos_;
  }
  // Zero, surrogates and values beyond Unicode's range become the replacement character, which
  // keeps the stored name valid for append_utf8.
  if (code_point == 0 || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    code_point = 0xFFFD;
  }
  append_utf8(out, code_point);
}

std::string SelectorParser::consume_string() {
  const std::size_t start = pos_;
  const int quote = peek();
  ++pos_;
  std::string out;
  while (true) {
    // The message points at the opening quote, because the end of the text says little about which
    // string was left open.
    if (at_end()) fail("unterminated string " + where(start));
    const int c = peek();
    if (c == quote) {
      ++pos_;
      return out;
    }
    if (is_newline(c)) fail("unterminated string " + where(start));
    if (c == '\\') {
      if (pos_ + 1 >= text_.size()) fail("unterminated string " + where(start));
      // A CR LF pair counts as one line break. It has to be tested before the single characters,
      // or the LF would remain and end the string with an error.
      if (peek(1) == '\r' && peek(2) == '\n') {
        pos_ += 3;  // an escaped line break continues the string
      } else if (is_newline(peek(1))) {
        pos_ += 2;
      } else {
        consume_escape(out);
      }
      continue;
    }
    out += static_cast<char>(c);
    ++pos_;
  }
}

// Positions in messages count bytes from 1, so the character at index 0 is "position 1".
std::string SelectorParser::where(std::size_t at) const {
  if (at >= text_.size()) return "at the end";
  return "at position " + std::to_string(at + 1);
}

// Needs `at` inside the text. Control characters are shown by code, a line feed as U+000A, so that
// the message stays readable.
std::string SelectorParser::character_at(std::size_t at) const {
  const auto c = static_cast<unsigned char>(text_[at]);
  if (c < 0x20 || c == 0x7F) {
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", c);
    return code;
  }
  std::size_t length = 1;
  if (c >= 0xC0) {
    // Takes the continuation bytes along, up to four bytes in total, so that a non-ASCII character
    // is not cut in the message.
    while (length < 4 && at + length < text_.size() &&
           (static_cast<unsigned char>(text_[at + length]) & 0xC0) == 0x80) {
      ++length;
    }
  }
  return std::string(text_.substr(at, length));
}

void SelectorParser::fail(const std::string& detail) const {
  throw SelectorError("Invalid CSS selector '" + std::string(text_) + "': " + detail);
}

void SelectorParser::fail_unexpected() const {
  // The end has to be ruled out first, since the checks below read text_[pos_].
  if (at_end()) fail("unexpected end of the selector");
  if (text_[pos_] == '\\') fail("invalid escape " + where(pos_));
  fail("unexpected character '" + character_at(pos_) + "' " + where(pos_));
}

}  // namespace quarn::html
