/*
 * Puts a job's report on disk as an HTML page with a JSON file beside it. There are two ways in:
 * write replaces whatever is at a path the caller chose, while write_new derives a name from the
 * start time and the first URL's host and takes only names that are still free. In both, the
 * folder is made first, and a file or folder that cannot be made or written ends in a ReportError.
 */
#include "report/ReportFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "report/HtmlReport.h"
#include "report/JsonReport.h"
#include "url/UrlError.h"
#include "url/UrlParts.h"

namespace quarn::report {

namespace fs = std::filesystem;

namespace {

// A host as a file name may hold it: letters, digits, dots and hyphens; a port's colon and
// anything else become "-".
std::string file_safe_host(const std::string& first_url) {
  std::string host;
  // A URL that cannot be split leaves the host empty, and the file is then named "job"; a bad URL
  // does not cost the report.
  try {
    host = url::split_url(first_url).host;
  } catch (const url::UrlError&) {
  }
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  std::string safe;
  // At most 100 bytes, to keep the name within the usual file name limits. The test is per byte,
  // so a two-byte character becomes two hyphens.
  for (char c : host.substr(0, 100)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    safe += kept ? c : '-';
  }
  return safe.empty() ? std::string("job") : safe;
}

[[noreturn]] void cannot_write(const fs::path& path) {
  throw ReportError("Cannot write the report file " + path.string());
}

void make_folder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code error;
  fs::create_directories(folder, error);
  // The error code decides, not the return value, which is also false when the folder was there
  // already.
  if (error)
    throw ReportError("Cannot make the report folder " + folder.string() + ": " + error.message());
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << text;
  // Closed before the check because buffered text may only reach the disk here. A failed open,
  // write or flush leaves the stream in a failed state, so one test covers all three.
  out.close();
  if (!out) cannot_write(path);
}

// A file made here at `path`, open for writing; -1 when a file of that name is there already.
int create_new(const fs::path& path) {
  // O_CREAT with O_EXCL tests for the name and makes the file in one step, so two jobs ending
  // together cannot both get it.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0 && errno != EEXIST) cannot_write(path);
  return file;
}

// Writes all of `text` and closes the file, whatever happens; false when either failed.
bool write_and_close(int file, const std::string& text) {
  bool written = true;
  // One write may take only part of the text: if 4096 of 10000 bytes went out, the next call
  // starts at byte 4096. A call interrupted by a signal is simply repeated.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t count = ::write(file, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  // close comes first in the condition; the other way round, a failed write would skip it and leak
  // the descriptor.
  return ::close(file) == 0 && written;
}

// Both files of `paths`, made here; none when either name is taken (then neither is kept).
std::optional<std::pair<int, int>> claim(const ReportFiles::Paths& paths) {
  const int html = create_new(paths.html);
  if (html < 0) return std::nullopt;
  int json = -1;
  try {
    json = create_new(paths.json);
  } catch (const ReportError&) {
    ::close(html);
    ::unlink(paths.html.c_str());
    throw;
  }
  if (json < 0) {
    // A report's JSON without its page: the name belongs to that report.
    ::close(html);
    ::unlink(paths.html.c_str());
    return std::nullopt;
  }
  // The caller now owns both descriptors and has to close them.
  return std::pair{html, json};
}

// `first` ("…_example.com.html") as the `copy`th report of its name: "…_example.com-2.html".
fs::path copy_name(const fs::path& first, int copy) {
  if (copy == 1) return first;
  return first.parent_path() / (first.stem().string() + "-" + std::to_string(copy) + ".html");
}

}  // namespace

fs::path ReportFiles::default_directory() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks.
  if (data_home && *data_home && fs::path(data_home).is_absolute()) {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    // Without a usable HOME the folder lies under the current directory.
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  return base / "quarn-indexer" / "reports";
}

fs::path ReportFiles::named_in(const fs::path& directory, std::time_t started,
                               const std::string& first_url) {
  std::tm local{};
  localtime_r(&started, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  return directory / (std::string(stamp) + "_" + file_safe_host(first_url) + ".html");
}

fs::path ReportFiles::json_beside(const fs::path& html) {
  fs::path json = html;
  json.replace_extension(".json");
  return json;
}

ReportFiles::Paths ReportFiles::write(const JobReport& report, const fs::path& html) {
  Paths paths{html, json_beside(html)};
  // If the chosen path itself ends in ".json", both names are the same and the JSON would
  // overwrite the page; "out.json" then gets "out.json.json" beside it.
  if (paths.json == paths.html) paths.json += ".json";
  make_folder(html.parent_path());
  write_file(paths.html, HtmlReport::render(report));
  write_file(paths.json, JsonReport::render(report));
  return paths;
}

ReportFiles::Paths ReportFiles::write_new(const JobReport& report, const fs::path& directory,
                                          std::time_t started, const std::string& first_url) {
  make_folder(directory);
  // Both texts are rendered before a name is claimed, so an exception while rendering leaves no
  // empty files behind.
  const std::string html_text = HtmlReport::render(report);
  const std::string json_text = JsonReport::render(report);
  const fs::path first = named_in(directory, started, first_url);
  for (int copy = 1; copy <= kMaxNamesTried; ++copy) {
    const fs::path html = copy_name(first, copy);
    const Paths paths{html, json_beside(html)};
    const auto files = claim(paths);
    // Only a taken name leads to the next try; any other error has already thrown out of claim.
    if (!files) continue;
    // Both calls run before either result is looked at, because each also closes its file.
    const bool html_written = write_and_close(files->first, html_text);
    const bool json_written = write_and_close(files->second, json_text);
    if (!html_written) cannot_write(paths.html);
    if (!json_written) cannot_write(paths.json);
    return paths;
  }
  throw ReportError("Cannot find a free name for the report in " + directory.string());
}

}  // namespace quarn::report
