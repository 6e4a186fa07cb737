#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/FormPart.h"
#include "http/HttpClientOptions.h"
#include "http/HttpResponse.h"
#include "http/NameValueList.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"

namespace quarn::http {

class CurlMulti;

// An asynchronous HTTP(S) client for tasks of one loop. One client is one connection pool:
// requests made through it reuse its connections and may run at the same time.
//
// A request returns the server's answer whatever its status, redirects included (they are not
// followed). It throws HttpError when no answer was obtained (resolution, connection, TLS
// verification, the time limit, a body over the cap) and runtime::Cancelled when the awaiting
// task is cancelled, in which case the transfer has already been abandoned.
//
// TLS always verifies the server's certificate and host name against the CA file.
class HttpClient {
 public:
  using Milliseconds = std::chrono::milliseconds;

  // A client on `loop`, whose tasks alone may use it.
  explicit HttpClient(runtime::EventLoop& loop, HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET `url` with `query` appended, percent-encoded, in the given order. `timeout` is the
  // total time limit (connecting, sending, reading); the client's default when absent.
  runtime::Awaitable<HttpResponse> get(std::string url, NameValueList query = {},
                                       NameValueList headers = {},
                                       std::optional<Milliseconds> timeout = {});

  // POST `url` with a multipart/form-data body holding `parts` in the given order.
  runtime::Awaitable<HttpResponse> post_multipart(std::string url, std::vector<FormPart> parts,
                                                  NameValueList headers = {},
                                                  std::optional<Milliseconds> timeout = {});

  // Requests under way; for tests and diagnostics.
  std::size_t transfers_in_flight() const;

 private:
  HttpClientOptions options_;
  std::shared_ptr<CurlMulti> multi_;
};

}  // namespace quarn::http
