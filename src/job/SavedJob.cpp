#include "job/SavedJob.h"

#include <set>

#include "job/ContentSelectorLines.h"
#include "job/JobRules.h"
#include "settings/OptionTable.h"

namespace quarn::job {

namespace {

using Json = nlohmann::ordered_json;
namespace key = settings::key;

// The job file's own keys, beside those of config.json.
constexpr const char* kFormat = "format";
constexpr const char* kName = "name";
constexpr const char* kAllowLocal = "allow_local";

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// One key read the way config.json's are, so its value is checked by the same rules and a
// wrong one named the same way.
settings::JobSettings read_setting(const std::string& name, const Json& value) {
  try {
    return settings::JobSettings::from_json(Json{{name, value}});
  } catch (const settings::ConfigError& e) {
    throw JobFileError(e.what());
  }
}

int number_in(const char* name, const std::optional<int>& value, NumberRange range) {
  if (!value || *value < range.low || *value > range.high) {
    throw JobFileError(std::string("Setting '") + name + "' must be a whole number from " +
                       std::to_string(range.low) + " to " + std::to_string(range.high));
  }
  return *value;
}

bool flag(const char* name, const Json& value) {
  if (!value.is_boolean())
    throw JobFileError(std::string("Setting '") + name + "' must be true or false");
  return value.get<bool>();
}

// The keys a job file of this format may hold.
const std::set<std::string>& known_keys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> names = {kFormat,
                                   kName,
                                   kAllowLocal,
                                   key::urls,
                                   key::depth,
                                   key::page_limit,
                                   key::workers,
                                   key::auth_url,
                                   key::custom_login,
                                   key::exclude_patterns,
                                   key::allow_cross_domain,
                                   key::content_selectors,
                                   key::discovery_mode,
                                   key::token,
                                   key::collection_name,
                                   key::collection_display_name};
    for (const auto& row : settings::option_table()) names.insert(row.key);
    return names;
  }();
  return keys;
}

// Reads one known key into `job`.
void read_key(const std::string& name, const Json& value, SavedJob& job) {
  JobForm& form = job.form;
  if (name == kName) {
    if (!value.is_string()) throw JobFileError("Setting 'name' must be a text");
    job.name = value.get<std::string>();
  } else if (name == kAllowLocal) {
    job.allow_local = flag(kAllowLocal, value);
  } else if (name == key::token) {
    // Never kept: a token in a job file is dropped when it is next saved.
  } else if (name == key::depth) {
    form.depth = number_in(key::depth, read_setting(name, value).depth, kDepthRange);
  } else if (name == key::page_limit) {
    form.page_limit =
        number_in(key::page_limit, read_setting(name, value).page_limit, kPageLimitRange);
  } else if (name == key::workers) {
    form.workers = number_in(key::workers, read_setting(name, value).workers, kWorkersRange);
  } else if (name == key::auth_url) {
    auto url = read_setting(name, value).auth_url;
    form.sign_in_page = SignInPage::Given;
    if (url && !url->empty()) form.auth_url = url;
  } else {
    settings::JobSettings read = read_setting(name, value);
    if (name == key::urls) form.url_text = lines_of(read.urls.value_or(std::vector<std::string>{}));
    if (name == key::exclude_patterns) form.exclude_text = lines_of(read.exclude_patterns);
    if (name == key::content_selectors && read.content_selectors)
      form.content_selector_text = content_selector_text(*read.content_selectors);
    if (name == key::custom_login) form.custom_login = read.custom_login;
    if (name == key::discovery_mode) form.discovery_mode = read.discovery_mode;
    if (name == key::allow_cross_domain) form.allow_cross_domain = read.allow_cross_domain;
    if (name == key::collection_name) form.collection_namespace_id = read.collection_namespace_id;
    if (name == key::collection_display_name)
      form.collection_display_name = read.collection_display_name;
    for (const auto& row : settings::option_table())
      if (name == row.key) settings::copy_option(row, read.options, form.options);
  }
}

}  // namespace

Json SavedJob::to_json() const {
  Json json = Json::object();
  json[kFormat] = std::max(format, kJobFileFormat);
  json[kName] = name;
  json[key::urls] = JobAssembler::field_lines(form.url_text);
  json[key::depth] = form.depth;
  json[key::page_limit] = form.page_limit;
  json[key::workers] = form.workers;
  json[key::exclude_patterns] = JobAssembler::field_lines(form.exclude_text);
  ContentSelectorLines areas = parse_content_selectors(form.content_selector_text);
  if (!areas.areas.empty()) {
    Json map = Json::object();
    for (const auto& [area, selectors] : areas.areas) map[area] = selectors;
    json[key::content_selectors] = std::move(map);
  }
  if (form.sign_in_page == SignInPage::Given) json[key::auth_url] = form.auth_url.value_or("");
  json[key::custom_login] = form.custom_login;
  json[key::discovery_mode] = form.discovery_mode;
  json[key::allow_cross_domain] = form.allow_cross_domain;
  json[kAllowLocal] = allow_local;
  if (form.collection_namespace_id) json[key::collection_name] = *form.collection_namespace_id;
  if (form.collection_display_name)
    json[key::collection_display_name] = *form.collection_display_name;
  settings::JobSettings options;
  options.options = form.options;
  const Json asked = options.to_json();
  for (const auto& [name, value] : asked.items()) {
    for (const auto& row : settings::option_table())
      if (name == row.key) json[name] = value;
  }
  for (const auto& [name, value] : later_keys.items()) json[name] = value;
  return json;
}

SavedJob SavedJob::from_json(const Json& object) {
  if (!object.is_object()) throw JobFileError("A job file must hold a JSON object");
  SavedJob job;
  if (auto it = object.find(kFormat); it != object.end()) {
    if (!it->is_number_integer() || it->get<int>() < 1)
      throw JobFileError("Setting 'format' must be a whole number from 1");
    job.format = it->get<int>();
  }
  for (const auto& [name, value] : object.items()) {
    if (name == kFormat) continue;
    if (name == key::auth_url && value.is_null()) {
      job.form.sign_in_page = SignInPage::Given;  // no sign-in
    } else if (known_keys().count(name)) {
      if (!value.is_null()) read_key(name, value, job);
    } else if (job.format > kJobFileFormat) {
      job.later_keys[name] = value;
    } else {
      throw JobFileError("Unknown setting '" + name + "'");
    }
  }
  return job;
}

}  // namespace quarn::job
