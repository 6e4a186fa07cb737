#pragma once

#include <string>

namespace quarn::app {

// One option's paragraph of a usage text: "  HEAD", then TEXT from the text column on, wrapped
// so that no line is wider than the usage's width, each further line indented to that column.
// A head too long to leave a space before the column stands on a line of its own.
std::string usage_entry(const std::string& head, const std::string& text);

// The paragraphs of every crawl option (settings/OptionTable.h), in the table's order.
std::string crawl_option_usage();

}  // namespace quarn::app
