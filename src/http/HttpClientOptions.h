#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace quarn::http {

struct HttpClientOptions {
  // The CA certificates that TLS servers are verified against; CaBundle::path() when unset.
  std::optional<std::string> ca_file;
  // Answers with a larger body fail with HttpError instead of growing without bound...
  std::size_t max_body_bytes = 64u * 1024u * 1024u;
  // ...or, when set, are taken whole with their body cut to that many bytes: for callers that
  // look at a body only to show it.
  bool cut_long_bodies = false;
  // When set, an answer whose body broke off after its status and headers had arrived is
  // returned with HttpResponse::broken_body saying why, instead of failing: for callers that
  // decide on the status alone.
  bool keep_broken_bodies = false;
  // The total time limit of a request that gives none of its own.
  std::chrono::milliseconds default_timeout = std::chrono::minutes(5);
};

}  // namespace quarn::http
