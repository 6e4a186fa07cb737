#pragma once

#include <optional>
#include <string>

#include "http/HttpClientOptions.h"

namespace quarn::upload {

// Where and how an uploader reaches the service. Jobs leave both at their defaults; tests and
// benchmarks point them at a local server and its certificate authority.
struct UploaderOptions {
  // The API base (scheme, host, port; no trailing slash); service::ServiceEndpoints::current()
  // when absent.
  std::optional<std::string> base_url;
  http::HttpClientOptions http;
};

}  // namespace quarn::upload
