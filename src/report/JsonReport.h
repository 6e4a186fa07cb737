#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "report/JobReport.h"

namespace quarn::report {

// A job's report as JSON, for scripts: the same figures as the HTML report (both are worked
// out by ReportFigures), plus every listed page.
class JsonReport {
 public:
  static constexpr int kFormat = 1;

  static nlohmann::ordered_json to_json(const JobReport& report);
  // Indented text; a text that is not valid UTF-8 has its bad bytes replaced.
  static std::string render(const JobReport& report);
};

}  // namespace quarn::report
