#pragma once

#include <string>
#include <string_view>

#include "report/JobReport.h"

namespace quarn::report {

// A job's report as one self-contained HTML page: inline CSS and SVG, no script and nothing
// fetched from elsewhere, so it opens offline in any browser. Every text that came from a
// page or a server is escaped and shows as text; only http and https addresses become links.
class HtmlReport {
 public:
  static std::string render(const JobReport& report);

  // `text` with &, <, >, " and ' written as character references.
  static std::string escape(std::string_view text);
};

}  // namespace quarn::report
