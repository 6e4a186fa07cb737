#include "portal/SignInFailure.h"

#include <utility>

namespace quarn::portal {

namespace {

// Chromium's network error names, as its navigation errors carry them, in a person's words.
// Matched by prefix, so a family (every certificate error) shares one text.
constexpr std::pair<std::string_view, std::string_view> kNetworkReasons[] = {
    {"net::ERR_NAME_NOT_RESOLVED", "the name does not resolve"},
    {"net::ERR_NAME_RESOLUTION_FAILED", "the name does not resolve"},
    {"net::ERR_CONNECTION_REFUSED", "the connection was refused"},
    {"net::ERR_CONNECTION_TIMED_OUT", "the connection timed out"},
    {"net::ERR_TIMED_OUT", "the connection timed out"},
    {"net::ERR_CONNECTION_RESET", "the connection was cut off"},
    {"net::ERR_CONNECTION_CLOSED", "the connection was cut off"},
    {"net::ERR_INTERNET_DISCONNECTED", "this computer is not connected to a network"},
    {"net::ERR_ADDRESS_UNREACHABLE", "its address cannot be reached from here"},
    {"net::ERR_NETWORK_CHANGED", "the network changed while connecting"},
    {"net::ERR_PROXY_CONNECTION_FAILED", "the proxy server cannot be reached"},
    {"net::ERR_CERT_", "its certificate is not trusted"},
    {"net::ERR_SSL_", "the secure connection could not be set up"},
};

// "portal.example.com" from "https://portal.example.com/home"; the text itself when it has no
// scheme.
std::string_view host_of(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos)
    url.remove_prefix(scheme + 3);
  return url.substr(0, url.find_first_of("/?#"));
}

}  // namespace

std::string sign_in_failure_line(std::string_view home_url, std::string_view detail,
                                 bool timed_out) {
  const std::string place =
      "Cannot reach the Quarn portal at " + std::string(host_of(home_url)) + ": ";
  if (auto at = detail.find("net::ERR_"); at != std::string_view::npos) {
    const std::string_view code = detail.substr(at);
    for (const auto& [prefix, reason] : kNetworkReasons)
      if (code.starts_with(prefix)) return place + std::string(reason);
    return place + std::string(code.substr(0, code.find(' ')));
  }
  if (timed_out) return place + "it did not answer in time";
  // Not the network: most often the sign-in browser itself could not start.
  return "The Quarn portal sign-in could not start: " + std::string(detail);
}

}  // namespace quarn::portal
