#include "report/ReportFiles.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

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
  try {
    host = url::split_url(first_url).host;
  } catch (const url::UrlError&) {
  }
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  std::string safe;
  for (char c : host.substr(0, 100)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    safe += kept ? c : '-';
  }
  return safe.empty() ? std::string("job") : safe;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << text;
  out.close();
  if (!out) throw ReportError("Cannot write the report file " + path.string());
}

}  // namespace

fs::path ReportFiles::default_directory() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (data_home && *data_home && fs::path(data_home).is_absolute()) {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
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
  if (paths.json == paths.html) paths.json += ".json";
  if (html.has_parent_path()) {
    std::error_code error;
    fs::create_directories(html.parent_path(), error);
    if (error)
      throw ReportError("Cannot make the report folder " + html.parent_path().string() + ": " +
                        error.message());
  }
  write_file(paths.html, HtmlReport::render(report));
  write_file(paths.json, JsonReport::render(report));
  return paths;
}

}  // namespace quarn::report
