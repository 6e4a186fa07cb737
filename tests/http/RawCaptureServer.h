#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/RawExchange.h"

namespace quarn::test_support {

// Answers one HTTP request on 127.0.0.1 with "200 ok" (or the raw answer given) and keeps the
// request's bytes exactly as they arrived, for checks that a parsing server would hide (an
// empty header value, an empty file name in a form), and for answers no well-behaved server
// gives (a body or header block cut short).
class RawCaptureServer {
 public:
  explicit RawCaptureServer(
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
      : answer_(std::move(answer)), thread_([this] { serve_one(); }) {}
  ~RawCaptureServer() {
    listener_.shut();
    if (thread_.joinable()) thread_.join();
  }
  RawCaptureServer(const RawCaptureServer&) = delete;
  RawCaptureServer& operator=(const RawCaptureServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
  }

  // The request as received; waits until it has been answered.
  const std::string& request() {
    if (thread_.joinable()) thread_.join();
    return request_.bytes();
  }

 private:
  void serve_one() {
    pollfd waiting{listener_.fd(), POLLIN, 0};
    if (::poll(&waiting, 1, 10000) != 1) return;
    int connection = ::accept(listener_.fd(), nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    while (!request_.complete()) {
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 10000) != 1) break;
      ssize_t got = ::read(connection, buffer, sizeof(buffer));
      if (got <= 0) break;
      request_.append(buffer, static_cast<size_t>(got));
    }
    (void)!::write(connection, answer_.data(), answer_.size());
    ::close(connection);
  }

  LoopbackListener listener_;  // before the thread that accepts on it
  RawRequest request_;
  std::string answer_;
  std::thread thread_;
};

}  // namespace quarn::test_support
