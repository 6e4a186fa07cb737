#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quarn::browser {

// A DevTools message as QUARN_CDP_TRACE shows it, with everything that could sign someone in
// masked: the values of authorization, cookie and token fields, of every header whose name
// speaks of auth, tokens, API keys, secrets, cookies, sessions or passwords (as fields and as
// raw header lines), request bodies (a sign-in form's password), cookies, local storage
// values wherever they appear (events, item lists, script results, the seed script), "token="
// parameters in URLs, bearer credentials, and every secret the process knows (log::Secrets).
// A sign-in's token reaches the browser in all of these forms.
std::string trace_text(const nlohmann::json& message);
// The same for a message as it came over the pipe, read as the connection reads it (lone
// surrogates repaired); one that still cannot be read is masked as text.
std::string trace_text(const std::string& text);

// The text-level part alone: local storage pairs written as JSON, token parameters, bearer
// credentials, known secrets.
std::string scrub_trace_string(std::string text);

}  // namespace quarn::browser
