#include "app/OptionUsage.h"

#include <sstream>

#include "settings/OptionTable.h"

namespace quarn::app {

namespace {

// The columns of the usage texts: where an option's text starts, and the widest line.
constexpr size_t kTextColumn = 31;
constexpr size_t kWidth = 88;

}  // namespace

std::string usage_entry(const std::string& head, const std::string& text) {
  const std::string indent(kTextColumn, ' ');
  std::string entry = "  " + head;
  if (entry.size() < kTextColumn) {
    entry.resize(kTextColumn, ' ');
  } else {
    entry += "\n" + indent;
  }
  size_t line_start = entry.size() - kTextColumn;  // where the line being filled starts
  bool line_empty = true;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!line_empty && entry.size() - line_start + 1 + word.size() > kWidth) {
      entry += "\n";
      line_start = entry.size();
      entry += indent;
      line_empty = true;
    }
    entry += (line_empty ? "" : " ") + word;
    line_empty = false;
  }
  return entry + "\n";
}

std::string crawl_option_usage() {
  std::string usage;
  for (const auto& row : settings::option_table())
    usage += usage_entry(settings::option_synopsis(row), settings::option_description(row));
  return usage;
}

}  // namespace quarn::app
