/*
 * Serves the saved-jobs subcommand: run() chooses by its words between listing names, printing one
 * job as indented JSON and showing the usage, with results on out_, notices on err_ and the exit
 * status as the return value.
 */
#include "app/JobsCommand.h"

#include "job/JobStore.h"

namespace quarn::app {

const std::string JobsCommand::kUsage =
    "Usage: quarn-indexer jobs              list the saved jobs\n"
    "       quarn-indexer jobs show NAME    print the saved job NAME\n"
    "Each saved job is a JSON file in the jobs folder of the user's configuration folder\n"
    "($XDG_CONFIG_HOME/quarn-indexer/jobs, else ~/.config/quarn-indexer/jobs);\n"
    "'quarn-indexer crawl --job NAME' runs one.\n";

int JobsCommand::run(const std::vector<std::string>& args) {
  if (args.empty()) return list();
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out_ << kUsage;
    return kDone;
  }
  if (args.size() == 2 && args[0] == "show") return show(args[1]);
  err_ << "quarn-indexer jobs: unknown arguments\n" << kUsage;
  return kUsageError;
}

int JobsCommand::list() {
  const job::JobStore store(jobs_folder_);
  const auto names = store.names();
  // Having no jobs is no failure: the notice goes to err_, so a script reading out_ gets zero
  // lines, and the status is still kDone.
  if (names.empty()) err_ << "No saved jobs in " << jobs_folder_.string() << "\n";
  for (const auto& name : names) out_ << name << "\n";
  return kDone;
}

int JobsCommand::show(const std::string& name) {
  // Only a JobFileError becomes kFailed; other exceptions pass on to the caller of run().
  try {
    const job::JobStore store(jobs_folder_);
    out_ << store.load(name).to_json().dump(2) << "\n";
    return kDone;
  } catch (const job::JobFileError& e) {
    err_ << "quarn-indexer jobs: " << e.what() << "\n";
    return kFailed;
  }
}

}  // namespace quarn::app
