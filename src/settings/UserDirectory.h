#pragma once

#include <filesystem>
#include <string>

namespace quarn::settings {

// Where one person's own files are: their defaults file, laid over the installation's, and
// their saved jobs. `$XDG_CONFIG_HOME/quarn-indexer`, else `~/.config/quarn-indexer`.
class UserDirectory {
 public:
  explicit UserDirectory(std::filesystem::path path) : path_(std::move(path)) {}

  // From the environment; raises ConfigError when neither XDG_CONFIG_HOME nor HOME names an
  // absolute directory.
  static UserDirectory current();

  const std::filesystem::path& path() const { return path_; }
  // The person's defaults, between a job and the installation's config.json; may be missing.
  std::filesystem::path config_file() const { return path_ / "config.json"; }
  // One file per saved job: jobs/NAME.json.
  std::filesystem::path jobs() const { return path_ / "jobs"; }
  // What the window remembers between runs (the job last used).
  std::filesystem::path window_state_file() const { return path_ / "window.json"; }

  // Where the saved jobs' crawl states are: data rather than settings, so under
  // `$XDG_DATA_HOME/quarn-indexer/state`, else `~/.local/share/quarn-indexer/state`. Raises
  // ConfigError when neither names an absolute directory.
  static std::filesystem::path state_folder();
  // The crawl state of the saved job `name`.
  static std::filesystem::path state_file(std::filesystem::path folder, const std::string& name) {
    return folder / (name + ".sqlite");
  }

 private:
  std::filesystem::path path_;
};

}  // namespace quarn::settings
