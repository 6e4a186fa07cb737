/*
 * Converts job settings to and from JSON and lays a job over the defaults file. Reading goes
 * through small typed readers that return nothing for an absent or null key and raise ConfigError
 * for a wrong type; the crawl options are read and written by walking the option table instead of
 * naming each one. Merging writes the job to JSON, copies its keys over the file's and reads the
 * result back, so what to_json leaves out or writes as null decides which side wins.
 */
#include "settings/JobSettings.h"

#include "settings/OptionTable.h"

namespace quarn::settings {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void wrong_type(const char* name, const std::string& expected) {
  throw ConfigError(std::string("Setting '") + name + "' must be " + expected);
}

// The value of `name`, or nullptr when the object does not have it or holds null there.
const Json* value_of(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// A number written as 4.0 is stored as a float by the JSON library and is refused just like 4.5.
std::optional<int> whole_number(const Json& object, const char* name) {
  const Json* value = value_of(object, name);
  if (!value) return std::nullopt;
  if (!value->is_number_integer()) wrong_type(name, "a whole number");
  return value->get<int>();
}

std::optional<bool> flag(const Json& object, const char* name) {
  const Json* value = value_of(object, name);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) wrong_type(name, "true or false");
  return value->get<bool>();
}

std::optional<std::string> text(const Json& object, const char* name) {
  const Json* value = value_of(object, name);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrong_type(name, "a text");
  return value->get<std::string>();
}

// Gives nothing when the value is not a list or when a single item is not a text, and leaves the
// error to the caller, which knows the key. An empty list is a valid result and differs from
// nothing.
std::optional<std::vector<std::string>> texts_of(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::optional<std::vector<std::string>> text_list(const Json& object, const char* name) {
  const Json* value = value_of(object, name);
  if (!value) return std::nullopt;
  auto texts = texts_of(*value);
  if (!texts) wrong_type(name, "a list of texts");
  return texts;
}

std::optional<ContentSelectors> areas_of(const Json& object) {
  const Json* value = value_of(object, key::content_selectors);
  if (!value) return std::nullopt;
  if (!value->is_object())
    wrong_type(key::content_selectors, "a map of area names to selector lists");
  ContentSelectors areas;
  // The ordered JSON type iterates in insertion order, so the areas keep the order in which the
  // object names them.
  for (const auto& [area, list] : value->items()) {
    auto selectors = texts_of(list);
    if (!selectors) wrong_type(key::content_selectors, "a map of area names to selector lists");
    areas.emplace_back(area, std::move(*selectors));
  }
  return areas;
}

// Both ends are allowed: with 1000 to 600000, the value 1000 passes and 999 raises. An absent
// value is not checked and stays absent.
std::optional<int> number_between(const Json& object, const char* name, int low, int high) {
  auto value = whole_number(object, name);
  if (value && (*value < low || *value > high)) {
    throw ConfigError(std::string("Setting '") + name + "' must be a whole number from " +
                      std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

std::optional<std::vector<std::string>> resource_types(const Json& object, const char* name) {
  auto types = text_list(object, name);
  if (!types) return types;
  // One unknown type refuses the whole list, and the message names the types that are known.
  for (const auto& type : *types) {
    if (!CrawlOptions::is_blockable(type)) {
      std::string known;
      for (const auto& blockable : CrawlOptions::blockable_resource_types())
        known += (known.empty() ? "" : ", ") + blockable;
      wrong_type(name, "a list of resource types: " + known);
    }
  }
  return types;
}

// The word must match one of the row's choices exactly; otherwise the error lists them, as in
// "must be always or auto".
std::optional<std::string> choice(const Json& object, const OptionRow& row) {
  auto word = text(object, row.key);
  if (word && !is_option_choice(row, *word)) wrong_type(row.key, option_choices_text(row));
  return word;
}

// The written null is what makes an unset value win in merged: it replaces the file's value and
// then reads back as absent. Compare put_if_set, which lets the file's value through.
template <typename T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Not carried while unset, so that the defaults file decides.
template <typename T>
void put_if_set(Json& json, const char* name, const std::optional<T>& value) {
  if (value) json[name] = *value;
}

// Each by its kind's rule: a value of the wrong type or out of range raises ConfigError naming
// the key.
void read_options(const Json& object, JobSettings& job) {
  // Each row holds pointers to members of CrawlOptions, and its kind tells which of them is set,
  // so a case may use only the pointer of its own kind.
  for (const OptionRow& row : option_table()) {
    switch (row.kind) {
      case OptionKind::Switch:
        job.options.*row.asked_switch = flag(object, row.key);
        break;
      case OptionKind::Milliseconds:
        job.options.*row.asked_milliseconds = number_between(object, row.key, row.low, row.high);
        break;
      case OptionKind::ResourceTypes:
        job.options.*row.asked_types = resource_types(object, row.key);
        break;
      case OptionKind::Choice:
        job.options.*row.asked_choice = choice(object, row);
        break;
    }
  }
}

}  // namespace

// The counterpart of read_options: a value written here is found again under the same row's key.
nlohmann::ordered_json crawl_options_json(const CrawlOptions& options) {
  Json json = Json::object();
  for (const OptionRow& row : option_table()) {
    switch (row.kind) {
      case OptionKind::Switch:
        put_if_set(json, row.key, options.*row.asked_switch);
        break;
      case OptionKind::Milliseconds:
        put_if_set(json, row.key, options.*row.asked_milliseconds);
        break;
      case OptionKind::ResourceTypes:
        put_if_set(json, row.key, options.*row.asked_types);
        break;
      case OptionKind::Choice:
        put_if_set(json, row.key, options.*row.asked_choice);
        break;
    }
  }
  return json;
}

nlohmann::ordered_json JobSettings::to_json() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // The required settings are left out while unset, so the file can supply them; they are not
  // written as null like the sign-in address below.
  if (urls) json[key::urls] = *urls;
  if (depth) json[key::depth] = *depth;
  if (page_limit) json[key::page_limit] = *page_limit;
  if (workers) json[key::workers] = *workers;
  json[key::auth_url] = or_null(auth_url);
  json[key::custom_login] = custom_login;
  json[key::discovery_mode] = discovery_mode;
  json[key::token] = or_null(token);
  json[key::collection_name] = or_null(collection_namespace_id);
  json[key::collection_display_name] = or_null(collection_display_name);
  json[key::exclude_patterns] = exclude_patterns;
  if (exclude_domains) json[key::exclude_domains] = *exclude_domains;
  json[key::allow_cross_domain] = allow_cross_domain;
  // Kept in a named variable because items() only refers to the object it walks; a temporary could
  // be gone before the loop starts.
  const Json asked = crawl_options_json(options);
  for (const auto& [name, value] : asked.items()) json[name] = value;
  if (content_selectors) {
    nlohmann::ordered_json areas = nlohmann::ordered_json::object();
    for (const auto& [area, selectors] : *content_selectors) areas[area] = selectors;
    json[key::content_selectors] = std::move(areas);
  } else {
    // Null rather than no key, so that areas in the defaults file do not reach a job that names
    // none.
    json[key::content_selectors] = nullptr;
  }
  return json;
}

JobSettings JobSettings::from_json(const nlohmann::ordered_json& object) {
  if (!object.is_object()) throw ConfigError("Job settings must be a JSON object");
  JobSettings settings;
  settings.urls = text_list(object, key::urls);
  settings.depth = whole_number(object, key::depth);
  settings.page_limit = whole_number(object, key::page_limit);
  settings.workers = whole_number(object, key::workers);
  settings.auth_url = text(object, key::auth_url);
  settings.custom_login = flag(object, key::custom_login).value_or(false);
  settings.exclude_patterns =
      text_list(object, key::exclude_patterns).value_or(std::vector<std::string>{});
  settings.exclude_domains = text_list(object, key::exclude_domains);
  settings.allow_cross_domain = flag(object, key::allow_cross_domain).value_or(false);
  settings.content_selectors = areas_of(object);
  read_options(object, settings);
  // True when absent, unlike the other two flags, which read as false.
  settings.discovery_mode = flag(object, key::discovery_mode).value_or(true);
  settings.token = text(object, key::token);
  // The key and the field have different names; to_json pairs them the same way, so both must
  // change together.
  settings.collection_namespace_id = text(object, key::collection_name);
  settings.collection_display_name = text(object, key::collection_display_name);
  return settings;
}

// The result has local_sites_allowed false whatever the job holds, since that field has no key. A
// caller that needs it takes it from the job.
JobSettings JobSettings::merged(const nlohmann::ordered_json& file, const JobSettings& job) {
  // Anything but an object, null included, counts as an empty defaults file here.
  nlohmann::ordered_json merged = file.is_object() ? file : nlohmann::ordered_json::object();
  const nlohmann::ordered_json carried = job.to_json();
  // With a file of {"auth_url": "x", "depth": 3} and a job that sets neither, the job carries
  // auth_url as null and no depth: the merge ends with no auth_url and a depth of 3.
  for (const auto& [name, value] : carried.items()) merged[name] = value;
  return from_json(merged);
}

}  // namespace quarn::settings
