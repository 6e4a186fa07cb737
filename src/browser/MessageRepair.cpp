#include "browser/MessageRepair.h"

#include <charconv>

namespace quarn::browser {

namespace {

constexpr std::string_view kReplacement = "\\ufffd";

// The code unit of a `\uXXXX` escape starting at `at` (the backslash), if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  const char* first = text.data() + at + 2;
  auto [end, error] = std::from_chars(first, first + 4, unit, 16);
  if (error != std::errc() || end != first + 4) return std::nullopt;
  return unit;
}

bool is_high(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;  // text before this has been written to `out`
  size_t at = text.find('\\');
  while (at != std::string_view::npos && at + 1 < text.size()) {
    // A backslash outside a string is not valid JSON anyway; inside one it always starts an
    // escape, so stepping over whole escapes keeps `\\ud800` (a backslash, then text) intact.
    auto unit = escaped_unit(text, at);
    size_t next = at + 2;
    if (unit && (is_high(*unit) || is_low(*unit))) {
      next = at + 6;
      auto partner = is_high(*unit) ? escaped_unit(text, next) : std::nullopt;
      if (partner && is_low(*partner)) {
        next += 6;  // a proper pair
      } else {
        out.append(text.substr(copied, at - copied));
        out.append(kReplacement);
        copied = next;
      }
    } else if (unit) {
      next = at + 6;
    }
    at = text.find('\\', next);
  }
  out.append(text.substr(copied));
  return out;
}

std::optional<int64_t> reply_id_of(std::string_view text) {
  constexpr std::string_view kPrefix = "{\"id\":";
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const char* first = text.data() + kPrefix.size();
  const char* last = text.data() + text.size();
  int64_t id = 0;
  auto [end, error] = std::from_chars(first, last, id);
  if (error != std::errc() || end == last || (*end != ',' && *end != '}')) return std::nullopt;
  return id;
}

}  // namespace quarn::browser
