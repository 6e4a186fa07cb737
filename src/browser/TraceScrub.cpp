#include "browser/TraceScrub.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "browser/MessageRepair.h"
#include "log/Secrets.h"
#include "text/AsciiCase.h"

namespace quarn::browser {

namespace {

using json = nlohmann::json;

constexpr std::string_view kMask = "[redacted]";
// Where a credential written into a text ends: the next parameter, quote, blank or tag.
constexpr std::string_view kValueEnd = "&\"'\\ \t\r\n<>;,";

// Field names whose values are credentials, in lower case. A request's body is one too: a
// sign-in form posts the password in it.
constexpr std::array<std::string_view, 11> kSecretFields = {
    "authorization",  "proxy-authorization", "cookie",   "set-cookie", "token",
    "access_token",   "refresh_token",       "id_token", "password",   "postdata",
    "postdataentries"};

// Parts of a header's name that mark its value as a credential, in lower case: sites and
// proxies name theirs freely (X-Api-Key, X-Auth-Token, Proxy-Authorization, X-Session-Id...).
constexpr std::array<std::string_view, 10> kCredentialHeaderParts = {
    "auth",   "token",  "api-key", "apikey",   "api_key",
    "secret", "cookie", "session", "password", "passwd"};

bool is_secret_field(const std::string& key) {
  const std::string lower = text::ascii_lower(key);
  return std::find(kSecretFields.begin(), kSecretFields.end(), lower) != kSecretFields.end();
}

bool is_credential_header(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  return std::any_of(kCredentialHeaderParts.begin(), kCredentialHeaderParts.end(),
                     [&lower](std::string_view part) { return lower.find(part) != lower.npos; });
}

bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Masks the value that follows each occurrence of `marker` (compared without case).
std::string mask_after(std::string text, std::string_view marker) {
  const std::string lower = text::ascii_lower(text);
  std::string out;
  size_t from = 0;
  for (size_t at = lower.find(marker); at != std::string::npos; at = lower.find(marker, from)) {
    const size_t value = at + marker.size();
    size_t end = text.find_first_of(kValueEnd, value);
    if (end == std::string::npos) end = text.size();
    out.append(text, from, value - from);
    if (end > value) out.append(kMask);
    from = end;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// Reads past a JSON string literal that starts at `at` (its opening quote); npos when there is
// none there or it never ends.
size_t past_string(const std::string& text, size_t at) {
  if (at >= text.size() || text[at] != '"') return std::string::npos;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string::npos;
}

size_t past_blanks(const std::string& text, size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
    ++at;
  return at;
}

// Local storage as script reads and writes it is a list of [key, value] pairs written as JSON
// (`Object.entries(localStorage)`), inside an evaluation's result or the seed script sent to
// every tab. Masks the value of each pair found in `text`.
std::string mask_storage_pairs(std::string text) {
  std::vector<std::pair<size_t, size_t>> values;  // [begin, end) of each value's letters
  for (size_t list = text.find("[["); list != std::string::npos; list = text.find("[[", list + 1)) {
    size_t at = list + 1;
    while (true) {
      at = past_blanks(text, at);
      if (at >= text.size() || text[at] != '[') break;
      at = past_string(text, past_blanks(text, at + 1));
      if (at == std::string::npos) break;
      at = past_blanks(text, at);
      if (at >= text.size() || text[at] != ',') break;
      const size_t value = past_blanks(text, at + 1);
      at = past_string(text, value);
      if (at == std::string::npos) break;
      const size_t value_end = at;
      at = past_blanks(text, at);
      if (at >= text.size() || text[at] != ']') break;
      values.emplace_back(value + 1, value_end - 1);
      at = past_blanks(text, at + 1);
      if (at >= text.size() || text[at] != ',') break;
      ++at;
    }
  }
  if (values.empty()) return text;
  std::string out;
  size_t from = 0;
  for (auto [begin, end] : values) {
    if (begin < from) continue;  // a list inside a value already masked
    out.append(text, from, begin - from);
    if (end > begin) out.append(kMask);
    from = end;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// Raw header lines ("Set-Cookie: sid=1"), as the *ExtraInfo events give them in headersText.
std::string mask_header_lines(const std::string& text) {
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + from, end - from);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && is_credential_header(line.substr(0, colon))) {
      out.append(line.substr(0, colon + 1));
      out.append(" ");
      out.append(kMask);
      if (line.ends_with('\r')) out.push_back('\r');
    } else {
      out.append(line);
    }
    if (end < text.size()) out.push_back('\n');
    from = end + 1;
  }
  return out;
}

// A cookie ({"name", "value", "domain"...}) or a local storage item ({"storageId", "key",
// "value" / "newValue" / "oldValue"}): its value is the credential whatever its name.
bool holds_stored_value(const json& object) {
  return (object.contains("name") && (object.contains("domain") || object.contains("url"))) ||
         object.contains("storageId");
}

// [[key, value], ...]: a storage area's items as DOMStorage.getDOMStorageItems lists them.
bool is_storage_pair_list(const json& array) {
  return !array.empty() && std::all_of(array.begin(), array.end(), [](const json& item) {
    return item.is_array() && item.size() == 2 && item[0].is_string() && item[1].is_string();
  });
}

void scrub_json(json& value);

// Headers as an object of names ({"X-Api-Key": "k"}) or a list of {"name", "value"} entries.
void scrub_headers(json& headers) {
  if (headers.is_object()) {
    for (auto& [name, header] : headers.items()) {
      if (is_credential_header(name)) {
        header = std::string(kMask);
      } else {
        scrub_json(header);
      }
    }
  } else if (headers.is_array()) {
    for (auto& header : headers) {
      if (header.is_object() && header.contains("name") && header["name"].is_string() &&
          header.contains("value") && is_credential_header(header["name"].get<std::string>())) {
        header["value"] = std::string(kMask);
      } else {
        scrub_json(header);
      }
    }
  } else {
    scrub_json(headers);
  }
}

void scrub_json(json& value) {
  if (value.is_string()) {
    value = scrub_trace_string(value.get<std::string>());
  } else if (value.is_array()) {
    if (is_storage_pair_list(value)) {
      for (auto& item : value) item[1] = std::string(kMask);
      return;
    }
    for (auto& item : value) scrub_json(item);
  } else if (value.is_object()) {
    const bool stored = holds_stored_value(value);
    for (auto& [key, member] : value.items()) {
      const bool stored_value =
          stored && (key == "value" || key == "newValue" || key == "oldValue");
      const std::string lower = text::ascii_lower(key);
      if (stored_value || is_secret_field(key)) {
        member = std::string(kMask);
      } else if (ends_with(lower, "headers")) {
        scrub_headers(member);
      } else if (ends_with(lower, "headerstext") && member.is_string()) {
        member = scrub_trace_string(mask_header_lines(member.get<std::string>()));
      } else {
        scrub_json(member);
      }
    }
  }
}

}  // namespace

std::string scrub_trace_string(std::string text) {
  text = log::Secrets::scrub(std::move(text));
  text = mask_storage_pairs(std::move(text));
  text = mask_after(std::move(text), "token=");
  return mask_after(std::move(text), "bearer ");
}

std::string trace_text(const json& message) {
  json copy = message;
  scrub_json(copy);
  return copy.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string trace_text(const std::string& text) {
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Read as the connection reads it, so that the field rules see every message it can read.
  if (message.is_discarded())
    message = json::parse(replace_lone_surrogates(text), nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return scrub_trace_string(text);
  return trace_text(message);
}

}  // namespace quarn::browser
