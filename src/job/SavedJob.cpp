/*
 * Turns a saved job into the JSON object of a job file and back. Reading settles the format first,
 * because the format decides whether an unknown key is refused or kept, and only then passes the
 * whole object through the rules of config.json into the form. Writing goes the other way, from
 * the form's text fields to JSON lists and maps, and puts the kept keys back last. Reading and
 * writing must agree on what a missing key means, or a job would change by being saved.
 */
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

// Both ends of the range are accepted. A value outside it is refused, not clamped, so a job never
// runs with a number its file does not state.
int number_in(const char* name, int value, NumberRange range) {
  if (value < range.low || value > range.high) {
    throw JobFileError(std::string("Setting '") + name + "' must be a whole number from " +
                       std::to_string(range.low) + " to " + std::to_string(range.high));
  }
  return value;
}

// Only JSON's own true and false pass; 1 or "true" is refused.
bool flag(const char* name, const Json& value) {
  if (!value.is_boolean())
    throw JobFileError(std::string("Setting '") + name + "' must be true or false");
  return value.get<bool>();
}

// The keys a job file of this format may hold.
const std::set<std::string>& known_keys() {
  // Built once, on the first call. The token's key is listed although its value is never kept:
  // without it, a format 1 file holding a token would be refused for an unknown setting.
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

// The keys config.json knows too, read by its rules, so that each value is checked and a wrong
// one named the same way; a key the file leaves out keeps the form's default.
void read_job_settings(const Json& object, JobForm& form) {
  settings::JobSettings read;
  try {
    read = settings::JobSettings::from_json(object);
  } catch (const settings::ConfigError& e) {
    // Rethrown as JobFileError, so that a caller of from_json meets one error type for a bad
    // value.
    throw JobFileError(e.what());
  }
  if (read.depth) form.depth = number_in(key::depth, *read.depth, kDepthRange);
  if (read.page_limit)
    form.page_limit = number_in(key::page_limit, *read.page_limit, kPageLimitRange);
  if (read.workers) form.workers = number_in(key::workers, *read.workers, kWorkersRange);
  // Assigned even when the file has no URLs: the field then gets the text of an empty list.
  form.url_text = JobAssembler::field_text(read.urls.value_or(std::vector<std::string>{}));
  form.exclude_text = JobAssembler::field_text(read.exclude_patterns);
  if (read.content_selectors)
    form.content_selector_text = content_selector_text(*read.content_selectors);
  // Present, even as null or "": the sign-in page the file names, or none.
  if (object.contains(key::auth_url)) {
    // Given without an auth_url stands for no sign-in. to_json writes that as "", so a null in the
    // file becomes "" on saving.
    form.sign_in_page = SignInPage::Given;
    if (read.signs_in()) form.auth_url = read.auth_url;
  }
  form.custom_login = read.custom_login;
  form.discovery_mode = read.discovery_mode;
  form.allow_cross_domain = read.allow_cross_domain;
  form.collection_namespace_id = read.collection_namespace_id;
  form.collection_display_name = read.collection_display_name;
  form.options = read.options;
  // A token in a job file is never read, and is dropped when the job is next saved.
}

}  // namespace

Json SavedJob::to_json() const {
  Json json = Json::object();
  // Never lowers the format: a job read as format 3 is written as 3. Written as 1, its kept keys
  // would be refused at the next read.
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
  // Left out for any other choice, since writing "" there would read back as no sign-in.
  if (form.sign_in_page == SignInPage::Given) json[key::auth_url] = form.auth_url.value_or("");
  json[key::custom_login] = form.custom_login;
  json[key::discovery_mode] = form.discovery_mode;
  json[key::allow_cross_domain] = form.allow_cross_domain;
  json[kAllowLocal] = allow_local;
  if (form.collection_namespace_id) json[key::collection_name] = *form.collection_namespace_id;
  if (form.collection_display_name)
    json[key::collection_display_name] = *form.collection_display_name;
  // Held in a variable because items() only refers to the object, and a temporary would be gone
  // before the loop ran.
  const Json asked = settings::crawl_options_json(form.options);
  for (const auto& [name, value] : asked.items()) json[name] = value;
  for (const auto& [name, value] : later_keys.items()) json[name] = value;
  return json;
}

SavedJob SavedJob::from_json(const Json& object) {
  if (!object.is_object()) throw JobFileError("A job file must hold a JSON object");
  SavedJob job;
  if (auto it = object.find(kFormat); it != object.end()) {
    // A missing format counts as the current one, but null, 0 and 1.0 are refused.
    if (!it->is_number_integer() || it->get<int>() < 1)
      throw JobFileError("Setting 'format' must be a whole number from 1");
    job.format = it->get<int>();
  }
  for (const auto& [name, value] : object.items()) {
    if (known_keys().count(name)) continue;
    // With an unknown key "x", a format 1 file is refused, while a format 2 file keeps it in
    // later_keys.
    if (job.format <= kJobFileFormat) throw JobFileError("Unknown setting '" + name + "'");
    job.later_keys[name] = value;
  }
  // Null counts as absent, leaving the name empty.
  if (auto it = object.find(kName); it != object.end() && !it->is_null()) {
    if (!it->is_string()) throw JobFileError("Setting 'name' must be a text");
    job.name = it->get<std::string>();
  }
  if (auto it = object.find(kAllowLocal); it != object.end() && !it->is_null())
    job.allow_local = flag(kAllowLocal, *it);
  read_job_settings(object, job.form);
  return job;
}

}  // namespace quarn::job
