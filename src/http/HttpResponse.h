#pragma once

#include <map>
#include <optional>
#include <string>

namespace quarn::http {

// An HTTP answer as the server gave it, whatever its status.
struct HttpResponse {
  int status = 0;
  std::string body;
  // The Content-Type header as sent, empty when the server sent none; lets callers insist on
  // a declared JSON answer before parsing it.
  std::string content_type;
  // The final answer's headers, names lower-cased; several of one name joined by newlines.
  std::map<std::string, std::string> headers;
  // Why the body broke off (the connection closed early, a read failed), with `body` holding
  // what came before; only for a client with keep_broken_bodies.
  std::optional<std::string> broken_body;
};

}  // namespace quarn::http
