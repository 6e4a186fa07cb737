/*
 * Turns one Set-Cookie header line into a DevTools command that stores or deletes the cookie. The
 * text before the first semicolon gives name and value, then one pass over the attributes fills
 * the parameters and works out the expiry. Comparing that expiry with the caller's clock decides
 * between storing and deleting.
 */
#include "browser/SetCookie.h"

#include <ctime>

#include "text/AsciiCase.h"
#include "text/Trim.h"

namespace quarn::browser {

namespace {

// The seconds since the epoch of an HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT", also with
// dashes between day, month and year), or nothing when it cannot be read.
std::optional<double> http_date(const std::string& text) {
  // The first format that matches wins. Text left over after the match is ignored, since only a
  // null result counts as failure.
  for (const char* format :
       {"%a, %d %b %Y %H:%M:%S", "%a, %d-%b-%Y %H:%M:%S", "%A, %d-%b-%y %H:%M:%S"}) {
    std::tm parts{};
    const char* end = ::strptime(text.c_str(), format, &parts);
    // timegm reads the fields as UTC, so the machine's own time zone does not shift the expiry.
    if (end) return static_cast<double>(::timegm(&parts));
  }
  return std::nullopt;
}

}  // namespace

std::optional<CookieChange> cookie_change(const std::string& url, std::string_view line,
                                          double now_seconds) {
  const size_t first_end = line.find(';');
  const std::string_view pair = line.substr(0, first_end);
  // Only the first '=' splits the pair: "a=b=c" gives name a and value b=c.
  const size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string name = text::trim(pair.substr(0, equals));
  if (name.empty()) return std::nullopt;
  nlohmann::json params = {
      {"name", name}, {"value", text::trim(pair.substr(equals + 1))}, {"url", url}};
  std::optional<double> expires;
  bool max_age_seen = false;
  // at rests on the semicolon before the attribute; a line without one leaves it npos and skips
  // the loop.
  for (size_t at = first_end; at != std::string_view::npos;) {
    const size_t next = line.find(';', at + 1);
    const std::string_view attribute =
        line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    at = next;
    const size_t sign = attribute.find('=');
    const std::string key = text::ascii_lower(text::trim(attribute.substr(0, sign)));
    const std::string value =
        sign == std::string_view::npos ? std::string() : text::trim(attribute.substr(sign + 1));
    if (key == "domain" && !value.empty()) {
      params["domain"] = value;
    } else if (key == "path" && !value.empty() && value[0] == '/') {
      params["path"] = value;
    } else if (key == "secure") {
      params["secure"] = true;
    } else if (key == "httponly") {
      params["httpOnly"] = true;
    } else if (key == "samesite") {
      const std::string lowered = text::ascii_lower(value);
      if (lowered == "strict") params["sameSite"] = "Strict";
      if (lowered == "lax") params["sameSite"] = "Lax";
      if (lowered == "none") params["sameSite"] = "None";
    } else if (key == "max-age") {
      try {
        // With now_seconds at 1000, "60" gives 1060. The flag is set only after stod succeeds, so
        // an unreadable value still lets Expires count.
        expires = now_seconds + std::stod(value);
        max_age_seen = true;
      } catch (const std::exception&) {
        // An unreadable Max-Age is ignored, as the browser ignores it.
      }
    } else if (key == "expires" && !max_age_seen) {
      // Max-Age wins in either order: it overwrites an earlier Expires and blocks a later one.
      expires = http_date(value);
    }
  }
  if (expires && *expires <= now_seconds) {
    nlohmann::json gone = {{"name", name}, {"url", url}};
    if (params.contains("domain")) gone["domain"] = params["domain"];
    if (params.contains("path")) gone["path"] = params["path"];
    return CookieChange{"Network.deleteCookies", std::move(gone)};
  }
  if (expires) params["expires"] = *expires;
  return CookieChange{"Network.setCookie", std::move(params)};
}

}  // namespace quarn::browser
