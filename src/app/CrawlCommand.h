#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/CrawlArguments.h"
#include "job/HostNetwork.h"
#include "job/JobRunner.h"

namespace quarn::app {

// Where a headless job's browser, defaults file and service are.
struct CrawlEnvironment {
  job::JobEnvironment job;
  job::HostNetwork network = job::HostNetwork::system();

  // The program's own: the browser directory, the defaults file and the service endpoints
  // found the usual way.
  static CrawlEnvironment real();
};

// `quarn-indexer crawl`: runs a whole job from the terminal, the same job the window's Start
// runs, for scripts, schedulers and servers without a display.
//
// `out` carries the command's output alone: the job's report lines, or with --json one JSON
// line per page (and the report goes to `err`). Every failure goes to `err`; console
// diagnostics go to standard error. SIGINT and SIGTERM stop the job as the window's Stop does.
class CrawlCommand {
 public:
  static constexpr int kCompleted = 0;
  static constexpr int kFailed = 1;
  static constexpr int kUsageError = 2;
  static constexpr int kInterrupted = 130;

  // Its numbers' ranges and defaults are the job's own (job/JobRules.h).
  static const std::string kUsage;

  CrawlCommand(std::ostream& out, std::ostream& err,
               CrawlEnvironment environment = CrawlEnvironment::real())
      : out_(out), err_(err), environment_(std::move(environment)) {}

  // `args` are the words after "crawl". Returns the exit status.
  int run(const std::vector<std::string>& args);

 private:
  // The checked arguments, or the exit status when there is nothing to run (help, a usage
  // error).
  std::variant<CrawlArguments, int> read_arguments(const std::vector<std::string>& args);

  std::ostream& out_;
  std::ostream& err_;
  CrawlEnvironment environment_;
};

}  // namespace quarn::app
