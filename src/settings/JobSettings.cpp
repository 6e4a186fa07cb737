#include "settings/JobSettings.h"

namespace quarn::settings {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void wrong_type(const char* name, const char* expected) {
  throw ConfigError(std::string("Setting '") + name + "' must be " + expected);
}

// The value of `name`, or nullptr when the object does not have it or holds null there.
const Json* value_of(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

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
  for (const auto& [area, list] : value->items()) {
    auto selectors = texts_of(list);
    if (!selectors) wrong_type(key::content_selectors, "a map of area names to selector lists");
    areas.emplace_back(area, std::move(*selectors));
  }
  return areas;
}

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
  for (const auto& type : *types) {
    if (!CrawlOptions::is_blockable(type))
      wrong_type(name, "a list of resource types: image, media, font, stylesheet");
  }
  return types;
}

template <typename T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

nlohmann::ordered_json JobSettings::to_json() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (urls) json[key::urls] = *urls;
  if (depth) json[key::depth] = *depth;
  if (page_limit) json[key::page_limit] = *page_limit;
  if (workers) json[key::workers] = *workers;
  if (keep_workers) json[key::keep_workers] = *keep_workers;
  json[key::auth_url] = or_null(auth_url);
  json[key::custom_login] = custom_login;
  json[key::discovery_mode] = discovery_mode;
  json[key::token] = or_null(token);
  json[key::collection_name] = or_null(collection_namespace_id);
  json[key::collection_display_name] = or_null(collection_display_name);
  json[key::exclude_patterns] = exclude_patterns;
  if (exclude_domains) json[key::exclude_domains] = *exclude_domains;
  json[key::allow_cross_domain] = allow_cross_domain;
  if (options.follow_canonical) json[key::follow_canonical] = *options.follow_canonical;
  if (options.skip_duplicate_content)
    json[key::skip_duplicate_content] = *options.skip_duplicate_content;
  if (options.exact_page_limit) json[key::exact_page_limit] = *options.exact_page_limit;
  if (options.idle_wait_ms) json[key::idle_wait_ms] = *options.idle_wait_ms;
  if (options.block_resources) json[key::block_resources] = *options.block_resources;
  if (options.page_timeout) json[key::page_timeout] = *options.page_timeout;
  if (options.respect_robots) json[key::respect_robots] = *options.respect_robots;
  if (options.use_sitemaps) json[key::use_sitemaps] = *options.use_sitemaps;
  if (content_selectors) {
    nlohmann::ordered_json areas = nlohmann::ordered_json::object();
    for (const auto& [area, selectors] : *content_selectors) areas[area] = selectors;
    json[key::content_selectors] = std::move(areas);
  } else {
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
  settings.keep_workers = flag(object, key::keep_workers);
  settings.auth_url = text(object, key::auth_url);
  settings.custom_login = flag(object, key::custom_login).value_or(false);
  settings.exclude_patterns =
      text_list(object, key::exclude_patterns).value_or(std::vector<std::string>{});
  settings.exclude_domains = text_list(object, key::exclude_domains);
  settings.allow_cross_domain = flag(object, key::allow_cross_domain).value_or(false);
  settings.content_selectors = areas_of(object);
  settings.options.follow_canonical = flag(object, key::follow_canonical);
  settings.options.skip_duplicate_content = flag(object, key::skip_duplicate_content);
  settings.options.exact_page_limit = flag(object, key::exact_page_limit);
  settings.options.idle_wait_ms =
      number_between(object, key::idle_wait_ms, 0, CrawlOptions::kMaxIdleWaitMs);
  settings.options.block_resources = resource_types(object, key::block_resources);
  settings.options.page_timeout = number_between(
      object, key::page_timeout, CrawlOptions::kMinPageTimeoutMs, CrawlOptions::kMaxPageTimeoutMs);
  settings.options.respect_robots = flag(object, key::respect_robots);
  settings.options.use_sitemaps = flag(object, key::use_sitemaps);
  settings.discovery_mode = flag(object, key::discovery_mode).value_or(true);
  settings.token = text(object, key::token);
  settings.collection_namespace_id = text(object, key::collection_name);
  settings.collection_display_name = text(object, key::collection_display_name);
  return settings;
}

JobSettings JobSettings::merged(const nlohmann::ordered_json& file, const JobSettings& job) {
  nlohmann::ordered_json merged = file.is_object() ? file : nlohmann::ordered_json::object();
  const nlohmann::ordered_json carried = job.to_json();
  for (const auto& [name, value] : carried.items()) merged[name] = value;
  return from_json(merged);
}

}  // namespace quarn::settings
