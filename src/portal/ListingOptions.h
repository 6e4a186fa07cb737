#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "http/HttpClientOptions.h"

namespace quarn::portal {

// How the collections are listed. The defaults are the product's; tests point them elsewhere.
struct ListingOptions {
  // The API base (scheme and host); absent: the process's QUARN_BASE_URL, read on first use.
  std::optional<std::string> base_url;
  // TLS trust and the body cap of the client each listing opens.
  http::HttpClientOptions http;
  // Connecting, sending and reading one page, all together.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // A service that kept answering full pages would otherwise keep the listing going forever.
  int max_pages = 1000;
};

}  // namespace quarn::portal
