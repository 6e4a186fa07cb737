#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/CrawlArguments.h"
#include "job/HostNetwork.h"
#include "job/JobRunner.h"
#include "job/JobStore.h"

namespace quarn::app {

// Where a headless job's browser, defaults file and service are.
struct CrawlEnvironment {
  job::JobEnvironment job;
  job::HostNetwork network = job::HostNetwork::system();
  // Where `--job NAME` finds the saved job NAME; absent: only a job file's path is taken.
  std::optional<std::filesystem::path> jobs_folder;
  // Where a saved job's crawl state is kept; absent: only --state names one.
  std::optional<std::filesystem::path> state_folder;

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
  // The job ran and failed: a retry may do better.
  static constexpr int kFailed = 1;
  // The command line or the job file is wrong: no retry helps.
  static constexpr int kUsageError = 2;
  // Stopped by SIGINT (Ctrl-C), or by SIGTERM (a service manager or a cluster ending the job),
  // each 128 and its signal's number, as a shell reports a program the signal ended.
  static constexpr int kInterrupted = 130;
  static constexpr int kTerminated = 143;

  // Its numbers' ranges and defaults are the job's own (job/JobRules.h).
  static const std::string kUsage;

  CrawlCommand(std::ostream& out, std::ostream& err,
               CrawlEnvironment environment = CrawlEnvironment::real())
      : out_(out), err_(err), environment_(std::move(environment)) {}

  // `args` are the words after "crawl". Returns the exit status.
  int run(const std::vector<std::string>& args);

  // What a person asked for on the command line, in the form the window's fields give it.
  static job::JobForm form_of(const CrawlArguments& arguments, std::optional<std::string> token);
  // What a saved job asks for, as the command's options would: form_of gives back its form.
  static CrawlArguments arguments_of(const job::SavedJob& saved);

 private:
  // The checked arguments, or the exit status when there is nothing to run (help, a usage
  // error).
  std::variant<CrawlArguments, int> read_arguments(const std::vector<std::string>& args);
  // The saved job named, or the job file at the path given. Raises job::JobFileError.
  job::SavedJob saved_job(const std::string& reference) const;

  std::ostream& out_;
  std::ostream& err_;
  CrawlEnvironment environment_;
};

}  // namespace quarn::app
