#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/SavedJob.h"

namespace quarn::job {

// The saved jobs of one person: one file NAME.json per job in one folder. Every error is a
// JobFileError naming the file (and the line and key of a value that cannot be read); a file
// that cannot be read is never written over.
class JobStore {
 public:
  explicit JobStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The person's own: settings::UserDirectory's jobs folder.
  static JobStore of_user();

  const std::filesystem::path& folder() const { return folder_; }

  // The saved jobs' names, sorted; empty when the folder does not exist.
  std::vector<std::string> names() const;
  // Why `name` cannot name a job (it becomes a file name), or nothing when it can.
  static std::optional<std::string> name_problem(std::string_view name);
  // The file of the job `name`; raises JobFileError for a name that cannot be a job's.
  std::filesystem::path file_of(std::string_view name) const;

  SavedJob load(std::string_view name) const;
  // A job file anywhere; its name is the file's own when the file names none.
  static SavedJob read(const std::filesystem::path& file);
  // Writes `job` to its file at once or not at all; `before_rename` as in
  // settings::write_file_atomically.
  void save(const SavedJob& job, const std::function<void()>& before_rename = {}) const;
  void remove(std::string_view name) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace quarn::job
