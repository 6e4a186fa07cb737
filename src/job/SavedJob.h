#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "error/Error.h"
#include "job/JobAssembler.h"

namespace quarn::job {

// The format of the job files this program writes; a file of a later format is read for the
// keys this program knows, and the others are kept.
inline constexpr int kJobFileFormat = 1;

// A job file that cannot be read, a value in it that cannot be, or a name that cannot be a
// job's. The message names the file, and the line and key where there is one.
class JobFileError : public Error {
 public:
  explicit JobFileError(const std::string& what) : Error(ErrorKind::Configuration, what) {}
};

// One saved job: what a person set for one site, as the window's fields and the crawl options
// hold it, under the keys config.json uses. Never the access token.
struct SavedJob {
  std::string name;
  // The token is never part of it. Sign-in at the first start URL (the window's rule) is the
  // file without "auth_url"; "" there is no sign-in.
  JobForm form;
  // Start URLs on this machine or a private network, over http or https, are crawled.
  bool allow_local = false;
  int format = kJobFileFormat;
  // Keys of a later format, written back as they were.
  nlohmann::ordered_json later_keys = nlohmann::ordered_json::object();

  nlohmann::ordered_json to_json() const;
  // Raises JobFileError for a key whose value cannot be read (its message names the key; the
  // store adds the file and the line), and for a key this format does not know.
  static SavedJob from_json(const nlohmann::ordered_json& object);

  bool operator==(const SavedJob&) const = default;
};

}  // namespace quarn::job
