#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <thread>

namespace quarn::test_support {

// Answers one HTTP request on 127.0.0.1 with "200 ok" and keeps the request's bytes exactly as
// they arrived, for checks that a parsing server would hide (an empty header value, an empty
// file name in a form).
class RawCaptureServer {
 public:
  RawCaptureServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve_one(); });
  }
  ~RawCaptureServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  RawCaptureServer(const RawCaptureServer&) = delete;
  RawCaptureServer& operator=(const RawCaptureServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The request as received; waits until it has been answered.
  const std::string& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  static constexpr size_t max_request_bytes = 1 << 20;

  void serve_one() {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 10000) != 1) return;
    int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    size_t expected = std::string::npos;
    char buffer[4096];
    while (request_.size() < std::min(expected, max_request_bytes)) {
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 10000) != 1) break;
      ssize_t got = ::read(connection, buffer, sizeof(buffer));
      if (got <= 0) break;
      request_.append(buffer, static_cast<size_t>(got));
      auto header_end = request_.find("\r\n\r\n");
      if (expected == std::string::npos && header_end != std::string::npos)
        expected = header_end + 4 + content_length(request_.substr(0, header_end));
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)!::write(connection, answer.data(), answer.size());
    ::close(connection);
  }

  static size_t content_length(std::string headers) {
    std::transform(headers.begin(), headers.end(), headers.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto at = headers.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(headers.substr(at + 17));
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

}  // namespace quarn::test_support
