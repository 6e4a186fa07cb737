/*
 * Checks typed text in two steps: it is first parsed as a signed whole number, and the result is
 * then held against a range from 0 to a given maximum.
 */
#include "gui/SpinBoxInput.h"

#include <charconv>

#include "text/Trim.h"

namespace quarn::gui {

std::optional<long long> read_whole_integer(std::string_view field) {
  const std::string trimmed = text::trim(field);
  std::string_view text = trimmed;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // from_chars accepts a minus sign itself, so without this check "--5" would come out as 5.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

bool on_validate_input(std::string_view text, int max_value) {
  std::optional<long long> value = read_whole_integer(text);
  return value && *value >= 0 && *value <= max_value;
}

}  // namespace quarn::gui
