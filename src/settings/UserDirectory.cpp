/*
 * Builds the settings folder and the crawl-state folder from environment variables read afresh on
 * each call, without creating either folder or checking that it exists.
 */
#include "settings/UserDirectory.h"

#include <cstdlib>

#include "settings/JobSettings.h"

namespace quarn::settings {

namespace fs = std::filesystem;

UserDirectory UserDirectory::current() {
  // A relative XDG_CONFIG_HOME is invalid by the base directory rules and is ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && fs::path(config).is_absolute())
    return UserDirectory(fs::path(config) / "quarn-indexer");
  // An unset, empty or relative XDG_CONFIG_HOME falls through to here, and HOME must pass the same
  // absolute-path test.
  if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute())
    return UserDirectory(fs::path(home) / ".config" / "quarn-indexer");
  throw ConfigError(
      "Cannot find the user's configuration folder: neither XDG_CONFIG_HOME nor "
      "HOME names one");
}

fs::path UserDirectory::state_folder() {
  // With XDG_DATA_HOME=/data this gives /data/quarn-indexer/state; a relative value falls through
  // to HOME, as in current().
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && fs::path(data).is_absolute())
    return fs::path(data) / "quarn-indexer" / "state";
  if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute())
    return fs::path(home) / ".local" / "share" / "quarn-indexer" / "state";
  throw ConfigError("Cannot find the user's data folder: neither XDG_DATA_HOME nor HOME names one");
}

}  // namespace quarn::settings
