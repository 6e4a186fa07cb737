/*
 * Turns two environment values into the service's base addresses and builds request URLs from
 * them. current() hands the variables to from_values() and keeps the result for the process.
 * from_values() fills in defaults, throws on an overlong value or a base without https, and trims
 * the base, so the member URL builders only append paths.
 */
#include "service/ServiceEndpoints.h"

#include <cstdlib>
#include <cstring>

#include "http/QueryString.h"
#include "service/EndpointError.h"
#include "text/AsciiCase.h"

namespace quarn::service {

namespace {

std::string value_or_default(const char* name, const char* value, const char* fallback) {
  // An empty variable counts as unset. A value of exactly max_url_length characters still passes
  // the check below.
  if (value == nullptr || *value == '\0') return fallback;
  if (std::strlen(value) > ServiceEndpoints::max_url_length) {
    throw EndpointError(std::string(name) + " is longer than " +
                        std::to_string(ServiceEndpoints::max_url_length) + " characters");
  }
  return value;
}

}  // namespace

const ServiceEndpoints& ServiceEndpoints::current() {
  // If from_values() throws, the static stays uninitialised and the next call reads the
  // environment again.
  static const ServiceEndpoints endpoints =
      from_values(std::getenv(base_url_variable), std::getenv(home_url_variable));
  return endpoints;
}

ServiceEndpoints ServiceEndpoints::from_values(const char* base_url, const char* home_url) {
  std::string base = value_or_default(base_url_variable, base_url, default_base_url);
  // The API carries the bearer token: never over a connection without TLS.
  if (!text::ascii_lower(base.substr(0, 8)).starts_with("https://")) {
    throw EndpointError(std::string(base_url_variable) + " must be an https:// address");
  }
  // The API paths are appended with their own "/", so a base given with a trailing slash
  // would otherwise produce "//api/...", which some servers route differently.
  while (!base.empty() && base.back() == '/') base.pop_back();
  return ServiceEndpoints(std::move(base),
                          value_or_default(home_url_variable, home_url, default_home_url));
}

std::string ServiceEndpoints::collections_url() const {
  return base_url_ + "/api/v2/collection";
}

std::string ServiceEndpoints::upload_url(std::string_view namespace_id) const {
  return upload_url(base_url_, namespace_id);
}

// Uses `base_url` as given: trailing slashes are stripped only in from_values(), so other callers
// must pass a base without one.
std::string ServiceEndpoints::upload_url(std::string_view base_url, std::string_view namespace_id) {
  std::string url(base_url);
  url += "/api/v1/collection/";
  url += encode_path_segment(namespace_id);
  url += "/upload?option=FILE_CHECKSUM";
  return url;
}

std::string ServiceEndpoints::encode_path_segment(std::string_view segment) {
  // Dots are unreserved, so ordinary encoding would leave these two segments unchanged; ".."
  // becomes "%2E%2E", while "a..b" goes to the general encoder.
  if (segment == "." || segment == "..") {
    std::string dots;
    for (std::size_t i = 0; i < segment.size(); ++i) dots += "%2E";
    return dots;
  }
  return http::QueryString::percent_encode(segment);
}

}  // namespace quarn::service
