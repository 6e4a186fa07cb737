#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::browser {

// What one Set-Cookie header line, received with the answer to a request of `url`, asks of the
// browser's cookie store, as the DevTools Protocol takes it.
struct CookieChange {
  // "Network.setCookie", or "Network.deleteCookies" for a cookie whose Max-Age is 0 or less or
  // whose Expires lies in the past.
  std::string method;
  nlohmann::json params;
};

// Nothing for a line that names no cookie (no '=' before the first ';', or an empty name).
// Domain, Path, Secure, HttpOnly, SameSite, Max-Age and Expires are carried over; the store
// itself refuses what the browser would refuse from that URL (a Domain of another site, a
// Secure cookie over http).
std::optional<CookieChange> cookie_change(const std::string& url, std::string_view line,
                                          double now_seconds);

}  // namespace quarn::browser
