#include "browser/TraceScrub.h"

#include <algorithm>
#include <array>

#include "log/Secrets.h"
#include "text/AsciiCase.h"

namespace quarn::browser {

namespace {

using json = nlohmann::json;

constexpr std::string_view kMask = "[redacted]";
// Where a credential written into a text ends: the next parameter, quote, blank or tag.
constexpr std::string_view kValueEnd = "&\"'\\ \t\r\n<>;,";

// Field names whose values are credentials, in lower case.
constexpr std::array<std::string_view, 9> kSecretFields = {
    "authorization", "proxy-authorization", "cookie",   "set-cookie", "token",
    "access_token",  "refresh_token",       "id_token", "password"};

bool is_secret_field(const std::string& key) {
  const std::string lower = text::ascii_lower(key);
  return std::find(kSecretFields.begin(), kSecretFields.end(), lower) != kSecretFields.end();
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

// A cookie ({"name", "value", "domain"...}) or a local storage item ({"storageId", "key",
// "value" / "newValue" / "oldValue"}): its value is the credential whatever its name.
bool holds_stored_value(const json& object) {
  return (object.contains("name") && (object.contains("domain") || object.contains("url"))) ||
         object.contains("storageId");
}

void scrub_json(json& value) {
  if (value.is_string()) {
    value = scrub_trace_string(value.get<std::string>());
  } else if (value.is_array()) {
    for (auto& item : value) scrub_json(item);
  } else if (value.is_object()) {
    const bool stored = holds_stored_value(value);
    for (auto& [key, member] : value.items()) {
      const bool stored_value =
          stored && (key == "value" || key == "newValue" || key == "oldValue");
      if (stored_value || is_secret_field(key)) {
        member = std::string(kMask);
      } else {
        scrub_json(member);
      }
    }
  }
}

}  // namespace

std::string scrub_trace_string(std::string text) {
  text = log::Secrets::scrub(std::move(text));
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
  if (message.is_discarded()) return scrub_trace_string(text);
  return trace_text(message);
}

}  // namespace quarn::browser
