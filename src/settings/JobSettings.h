#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "error/Error.h"
#include "settings/CrawlOptions.h"

namespace quarn::settings {

// The numbers every job runs with, whichever front end starts it.
inline constexpr int kPageWorkers = 4;       // browser pages crawling at once, unless asked
inline constexpr int kUploadBatchSize = 50;  // the upload queue holds twice this many records
inline constexpr int kUploadWorkers = 5;     // uploads in flight at once
inline constexpr int kPageTimeoutMs = 60000;
// A job nobody changed: the links of its start pages, at most five URLs.
inline constexpr int kDefaultDepth = 1;
inline constexpr int kDefaultPageLimit = 5;

// Content areas in the order they were first named: area name -> CSS selectors.
using ContentSelectors = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The area links are taken from when a job names none.
inline const ContentSelectors& default_content_selectors() {
  static const ContentSelectors areas = {{"main", {"#content"}}};
  return areas;
}

// The defaults file is missing, unreadable or not a JSON object, or a setting has the wrong
// type. The message names the file's problem or the key.
class ConfigError : public Error {
 public:
  explicit ConfigError(const std::string& what) : Error(ErrorKind::Configuration, what) {}
};

// The text keys of a job, as the defaults file and the merge know them; the crawl options' keys
// are in their table (settings/OptionTable.h).
namespace key {
inline constexpr const char* urls = "urls";
inline constexpr const char* depth = "depth";
inline constexpr const char* page_limit = "page_limit";
inline constexpr const char* workers = "workers";
inline constexpr const char* auth_url = "auth_url";
inline constexpr const char* custom_login = "custom_login";
inline constexpr const char* exclude_patterns = "exclude_patterns";
inline constexpr const char* exclude_domains = "exclude_domains";
inline constexpr const char* allow_cross_domain = "allow_cross_domain";
inline constexpr const char* content_selectors = "content_selectors";
inline constexpr const char* discovery_mode = "discovery_mode";
inline constexpr const char* token = "token";
inline constexpr const char* collection_name = "collection_name";
inline constexpr const char* collection_display_name = "collection_display_name";
}  // namespace key

// The crawl options `options` asks for, under their keys; those it leaves open are not written,
// so that the defaults file decides them.
nlohmann::ordered_json crawl_options_json(const CrawlOptions& options);

// One job's description. The window and the crawl command fill every field; the job carries
// every key except those left as "not set" below, so the defaults file can supply only those.
// The same type holds the defaults file merged under a job, where the crawl's required
// settings may be missing: the crawl reports that once its browser is up.
struct JobSettings {
  // Required by the crawl.
  std::optional<std::vector<std::string>> urls;
  std::optional<int> depth;
  std::optional<int> page_limit;  // most URLs queued in the whole job, start URLs included
  std::optional<int> workers;

  std::optional<std::string> auth_url;  // absent or empty: no sign-in to the target site
  bool custom_login = false;
  std::vector<std::string> exclude_patterns;
  // Not set by a job's front end: the defaults file decides (absent reads as an empty list).
  std::optional<std::vector<std::string>> exclude_domains;
  bool allow_cross_domain = false;
  // Absent: the area "main" with "#content".
  std::optional<ContentSelectors> content_selectors;
  // Not set by the window, nor by the crawl command unless asked: the defaults file decides.
  CrawlOptions options;

  // Read by the job runner from the job itself, never from the defaults file.
  bool discovery_mode = true;
  // The start URLs were screened allowing http and addresses on this machine or a private
  // network. Not a key of the job's JSON: the job's report says so.
  bool local_sites_allowed = false;
  std::optional<std::string> token;
  // The key "collection_name" carries the collection's namespace id (the upload address),
  // "collection_display_name" the name shown in messages.
  std::optional<std::string> collection_namespace_id;
  std::optional<std::string> collection_display_name;

  // The keys the job carries, in the table's order; an absent value is written as null, which
  // hides the defaults file's value for that key.
  nlohmann::ordered_json to_json() const;

  // Reads a settings object (the defaults file, or the file with a job laid over it). Keys it
  // does not know are ignored; a known key with a value of the wrong type raises ConfigError
  // naming the key.
  static JobSettings from_json(const nlohmann::ordered_json& object);

  // The defaults file's object with the job's keys laid over it: a key the job carries wins
  // even when its value is absent.
  static JobSettings merged(const nlohmann::ordered_json& file, const JobSettings& job);

  bool signs_in() const { return auth_url && !auth_url->empty(); }
  const ContentSelectors& content_areas() const {
    return content_selectors ? *content_selectors : default_content_selectors();
  }

  bool operator==(const JobSettings&) const = default;
};

}  // namespace quarn::settings
