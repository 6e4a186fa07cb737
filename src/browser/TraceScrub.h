#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quarn::browser {

// A DevTools message as QUARN_CDP_TRACE shows it, with everything that could sign someone in
// masked: the values of authorization, cookie and token fields (request headers, cookies,
// local storage items), "token=" parameters in URLs, bearer credentials, and every secret the
// process knows (log::Secrets). A sign-in's token reaches the browser in all of these forms.
std::string trace_text(const nlohmann::json& message);
// The same for a message as it came over the pipe; one that cannot be read is masked as text.
std::string trace_text(const std::string& text);

// The text-level part alone: token parameters, bearer credentials, known secrets.
std::string scrub_trace_string(std::string text);

}  // namespace quarn::browser
