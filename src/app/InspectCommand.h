#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::app {

// `quarn-indexer inspect`: shows what a crawl would see of one page, for people tuning
// content areas and exclusions. Headless; needs no display.
//
// The report goes to `out` alone, so that --json output can be piped; everything else
// (warnings, refusals, the browser's console diagnostics, log-relay lines) goes to `err`.
class InspectCommand {
 public:
  static constexpr int kLoaded = 0;
  static constexpr int kNotLoaded = 1;
  static constexpr int kUsageError = 2;

  static const std::string_view kUsage;

  InspectCommand(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // `args` are the words after "inspect". Returns the exit status.
  int run(const std::vector<std::string>& args);

 private:
  int usage_error(const std::string& message);

  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace quarn::app
