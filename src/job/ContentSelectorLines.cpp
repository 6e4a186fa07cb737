/*
 * Converts between the typed text of the content-selector field and its structured areas, in both
 * directions. Parsing cuts the field into lines, splits each at its first colon and passes the
 * remainder to a small scanner that finds the separating commas. A line without a colon becomes a
 * warning and parsing goes on, so one bad line does not cost the others.
 */
#include "job/ContentSelectorLines.h"

#include <algorithm>

#include "text/Trim.h"

namespace quarn::job {

namespace {

// Splits at "\n", "\r\n" and "\r", so that text pasted from any platform reads the same.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // "\r\n" is one break; without this skip it would yield an extra empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Splits at the commas that separate selectors: not those inside a pseudo-class's parentheses
// (":is(a, b)"), an attribute's brackets or a quoted value ('[title="x,y"]'). A backslash
// escapes the next character, as in CSS.
std::vector<std::string> split_selectors(std::string_view text) {
  std::vector<std::string> selectors;
  size_t start = 0;
  // Parentheses and brackets share one counter and are not matched by kind. An opener that is
  // never closed keeps the depth above zero, so later commas on that line no longer split.
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      // A stray closer at depth 0 is ignored, since a negative depth would stop every later comma
      // from splitting.
      --depth;
    } else if (c == ',' && depth == 0) {
      selectors.push_back(text::trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last item has no comma after it and is kept even when empty: "a," gives "a" and "", and
  // empty text gives one empty item.
  selectors.push_back(text::trim(text.substr(std::min(start, text.size()))));
  return selectors;
}

}  // namespace

ContentSelectorLines parse_content_selectors(std::string_view text) {
  ContentSelectorLines result;
  // The lines below are views into this string, so it has to outlive the loop.
  const std::string field = text::trim(text);
  for (std::string_view line : split_lines(field)) {
    if (text::trim(line).empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      result.warnings.push_back("Warning: Invalid content selector format in line: " +
                                std::string(line));
      continue;
    }
    std::string area = text::trim(line.substr(0, colon));
    std::vector<std::string> selectors = split_selectors(line.substr(colon + 1));
    auto existing = std::find_if(result.areas.begin(), result.areas.end(),
                                 [&](const auto& entry) { return entry.first == area; });
    if (existing != result.areas.end()) {
      existing->second = std::move(selectors);
    } else {
      result.areas.emplace_back(std::move(area), std::move(selectors));
    }
  }
  return result;
}

std::string content_selector_text(const settings::ContentSelectors& areas) {
  std::string text;
  for (const auto& [area, selectors] : areas) {
    text += area + ":";
    for (size_t i = 0; i < selectors.size(); ++i) text += (i ? ", " : " ") + selectors[i];
    text += "\n";
  }
  return text;
}

}  // namespace quarn::job
