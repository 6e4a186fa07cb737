#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "error/Error.h"
#include "report/JobReport.h"

namespace quarn::report {

// A report file that could not be written: the place given cannot be made or written to.
class ReportError : public Error {
 public:
  explicit ReportError(const std::string& what) : Error(ErrorKind::Configuration, what) {}
};

// Where a job's report goes, and writing it there: the HTML file, and the same data as JSON
// beside it under the same name with ".json".
class ReportFiles {
 public:
  struct Paths {
    std::filesystem::path html;
    std::filesystem::path json;
  };

  // $XDG_DATA_HOME/quarn-indexer/reports, or ~/.local/share/quarn-indexer/reports when that is
  // unset or not absolute.
  static std::filesystem::path default_directory();
  // "2024-05-01_14-03-22_example.com.html" in `directory`: the job's local start time and the
  // host of its first start URL, so that a folder of reports sorts by time.
  static std::filesystem::path named_in(const std::filesystem::path& directory, std::time_t started,
                                        const std::string& first_url);
  // `html` with ".json" for its extension (added when it has none).
  static std::filesystem::path json_beside(const std::filesystem::path& html);

  // Writes both files at the place a person named, replacing what is there, making the folder
  // first; raises ReportError naming the file at fault.
  static Paths write(const JobReport& report, const std::filesystem::path& html);
  // Writes both files under a name no file in `directory` has yet: named_in's, else with "-2",
  // "-3", … after the host. Both files are created, never opened if they exist, so a job that
  // started in the same second at the same host, even one writing at this moment, keeps its own
  // report whole; the two files of a report always share their name.
  static Paths write_new(const JobReport& report, const std::filesystem::path& directory,
                         std::time_t started, const std::string& first_url);

  // How many names write_new tries before it gives up.
  static constexpr int kMaxNamesTried = 1000;
};

}  // namespace quarn::report
