/*
 * Strips or collapses white space in UTF-8 text: trim peels one character at a time off each end
 * through two helpers, while fold_white_space makes its own single pass.
 */
#include "text/Trim.h"

#include <array>

namespace quarn::text {
namespace {

// UTF-8 encodings of the non-ASCII white-space characters.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
         (c >= '\x1C' && c <= '\x1F');
}

// Byte length of the one space character in front; 0, also for empty text, ends trim's loop.
size_t space_prefix(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.front())) return 1;
  for (auto space : kUnicodeSpaces)
    if (text.substr(0, space.size()) == space) return space.size();
  return 0;
}

size_t space_suffix(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.back())) return 1;
  // Each entry begins with a lead byte, so in valid UTF-8 a match is never the tail of another
  // character.
  for (auto space : kUnicodeSpaces)
    if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space)
      return space.size();
  return 0;
}

}  // namespace

std::string trim(std::string_view text) {
  while (size_t n = space_prefix(text)) text.remove_prefix(n);
  while (size_t n = space_suffix(text)) text.remove_suffix(n);
  return std::string(text);
}

std::string fold_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    // Vertical tab and 0x1C to 0x1F, which trim strips, are kept here.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      // The space stays pending until a kept character follows, so " a \n b " gives "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace quarn::text
