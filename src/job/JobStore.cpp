/*
 * Keeps jobs as JSON files in one folder and turns trouble with them into messages that name the
 * file. A job's name is checked before it becomes a path, so load, save and remove all go through
 * file_of. Reading parses the text first and then builds the SavedJob, and an error from that
 * second step is traced back to a line by the key its message quotes. Saving reads an existing
 * file first and stops if that fails.
 */
#include "job/JobStore.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "settings/AtomicFile.h"
#include "settings/UserDirectory.h"

namespace quarn::job {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".json";
// Compared with name.size(), so it counts bytes and leaves out the extension: the longest file
// name has 105.
constexpr size_t kLongestName = 100;

// The line of the first place `key` is written as a key, for the message about its value.
int line_of_key(const std::string& text, const std::string& key) {
  size_t at = text.find("\"" + key + "\"");
  // 0 stands for "not found", and read then leaves the line out of its message.
  if (at == std::string::npos) return 0;
  // Lines count from 1: in "{\n  \"depth\": 1}" one line break comes before the key, so the answer
  // is 2.
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// The key a message names as "Setting 'key'" or "setting 'key'", or empty.
std::string key_named_in(const std::string& message) {
  size_t open = message.find('\'');
  size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
  // For "Setting 'depth' is wrong" the quotes stand at 8 and 14, so 5 characters from 9 on give
  // "depth". A missing first or second quote leaves close at npos and the result empty.
  return close == std::string::npos ? std::string() : message.substr(open + 1, close - open - 1);
}

std::string text_of(const fs::path& file) {
  std::error_code error;
  // Tested before opening, since on some platforms a folder opens as a stream and fails only when
  // read. A missing path is no folder and falls through to "cannot be read".
  if (fs::is_directory(file, error))
    throw JobFileError(file.string() + ": is a folder, not a job file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw JobFileError(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

JobStore JobStore::of_user() {
  return JobStore(settings::UserDirectory::current().jobs());
}

std::vector<std::string> JobStore::names() const {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms keep the walk from throwing on file system errors: a folder that cannot
  // be opened sets error, and the loop never starts.
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    std::string name = path.stem().string();
    // Files whose stem could not be a job's name are left out, so a listed name is one that
    // file_of accepts.
    if (path.extension() == kExtension && !name_problem(name) && !it->is_directory(error))
      names.push_back(std::move(name));
  }
  // A directory is walked in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> JobStore::name_problem(std::string_view name) {
  if (name.empty()) return "A job needs a name";
  if (name.size() > kLongestName)
    return "A job's name has at most " + std::to_string(kLongestName) + " characters";
  // front() and back() need the empty name to have been ruled out above.
  if (name.front() == '.' || name.front() == ' ' || name.back() == ' ')
    return "A job's name cannot begin with a dot or begin or end with a space";
  // Unsigned, so that the bytes of non-ASCII letters count as 0x80 and up. As negative chars they
  // would fall below 0x20 and be refused.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
      return "A job's name cannot hold a slash, a backslash or a control character";
  }
  return std::nullopt;
}

fs::path JobStore::file_of(std::string_view name) const {
  if (auto problem = name_problem(name))
    throw JobFileError(*problem + ": '" + std::string(name) + "'");
  // The extension is appended, not replaced: "a.b" becomes "a.b.json", whose stem is "a.b" again
  // in names().
  return folder_ / (std::string(name) + kExtension);
}

SavedJob JobStore::read(const fs::path& file) {
  const std::string text = text_of(file);
  nlohmann::ordered_json parsed;
  try {
    parsed = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw JobFileError(file.string() + ": " + e.what());
  }
  try {
    SavedJob job = SavedJob::from_json(parsed);
    if (job.name.empty()) job.name = file.stem().string();
    return job;
  } catch (const JobFileError& e) {
    // from_json sees only the parsed values, so the line has to be found again in the raw text.
    const int line = line_of_key(text, key_named_in(e.what()));
    throw JobFileError(file.string() + (line > 0 ? ", line " + std::to_string(line) : "") + ": " +
                       e.what());
  }
}

SavedJob JobStore::load(std::string_view name) const {
  const fs::path file = file_of(name);
  std::error_code error;
  if (!fs::exists(file, error))
    throw JobFileError("No saved job is called '" + std::string(name) + "' (" + file.string() +
                       ")");
  SavedJob job = read(file);
  // The name asked for wins over one written inside the file, so a later save goes back to the
  // file this came from.
  job.name = std::string(name);
  return job;
}

void JobStore::save(const SavedJob& job, const std::function<void()>& before_rename) const {
  const fs::path file = file_of(job.name);
  std::error_code error;
  if (fs::exists(file, error)) {
    try {
      // The job read is dropped; what counts is whether reading throws, which stops the save
      // before anything is written.
      read(file);
    } catch (const JobFileError& e) {
      throw JobFileError(
          std::string(e.what()) +
          "; the file is kept as it is: mend it, or save the job under another name");
    }
  }
  try {
    settings::write_file_atomically(file, job.to_json().dump(2) + "\n", before_rename);
  } catch (const settings::ConfigError& e) {
    throw JobFileError(e.what());
  }
}

void JobStore::remove(std::string_view name) const {
  const fs::path file = file_of(name);
  std::error_code error;
  // remove returns false without an error when there was no file, so deleting a job that is
  // already gone succeeds quietly.
  if (!fs::remove(file, error) && error)
    throw JobFileError("Cannot delete " + file.string() + ": " + error.message());
}

}  // namespace quarn::job
