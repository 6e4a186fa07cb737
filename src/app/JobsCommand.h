#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace quarn::app {

// `quarn-indexer jobs`: the saved jobs of the person running it, by name, and one of them
// as its file holds it. `crawl --job NAME` runs one.
class JobsCommand {
 public:
  static constexpr int kDone = 0;
  static constexpr int kFailed = 1;
  static constexpr int kUsageError = 2;
  static const std::string kUsage;

  // `jobs_folder`: where the saved jobs are (settings::UserDirectory's, for the program).
  JobsCommand(std::ostream& out, std::ostream& err, std::filesystem::path jobs_folder)
      : out_(out), err_(err), jobs_folder_(std::move(jobs_folder)) {}

  // `args` are the words after "jobs". Returns the exit status.
  int run(const std::vector<std::string>& args);

 private:
  int list();
  int show(const std::string& name);

  std::ostream& out_;
  std::ostream& err_;
  std::filesystem::path jobs_folder_;
};

}  // namespace quarn::app
