#include "url/HostCase.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace quarn::url {

namespace {

// The C library's Unicode case tables; absent where the locale is not installed, and then
// only A-Z are lowered.
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Decodes the code point at `at`; returns its length in bytes, or 0 for an invalid sequence.
std::size_t decode(std::string_view text, std::size_t at, char32_t& code_point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  char32_t minimum;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code_point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return 0;
  return length;
}

void encode(char32_t code_point, std::string& out) {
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

char32_t lower(char32_t code_point) {
  if (code_point >= 'A' && code_point <= 'Z') return code_point - 'A' + 'a';
  if (code_point < 0x80 || unicode_locale() == static_cast<locale_t>(0)) return code_point;
  const wint_t lowered = towlower_l(static_cast<wint_t>(code_point), unicode_locale());
  return static_cast<char32_t>(lowered);
}

}  // namespace

std::string lower_host(std::string_view host) {
  std::string lowered;
  lowered.reserve(host.size());
  for (std::size_t at = 0; at < host.size();) {
    char32_t code_point = 0;
    const std::size_t length = decode(host, at, code_point);
    if (length == 0) {
      lowered += host[at];
      ++at;
      continue;
    }
    encode(lower(code_point), lowered);
    at += length;
  }
  return lowered;
}

}  // namespace quarn::url
