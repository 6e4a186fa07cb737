#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "text/AsciiCase.h"

namespace quarn::test_support {

// A listening socket on 127.0.0.1 at a free port, for servers that read requests byte by byte.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }
  // Wakes a thread waiting to accept.
  void shut() const { ::shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A request's bytes exactly as they arrive, complete once the headers and the body their
// Content-Length announces are in (or a megabyte, whichever comes first).
class RawRequest {
 public:
  static constexpr std::size_t max_bytes = 1 << 20;

  void append(const char* bytes, std::size_t count) {
    bytes_.append(bytes, count);
    auto header_end = bytes_.find("\r\n\r\n");
    if (expected_ == std::string::npos && header_end != std::string::npos)
      expected_ = header_end + 4 + content_length(bytes_.substr(0, header_end));
  }
  bool complete() const { return bytes_.size() >= std::min(expected_, max_bytes); }
  const std::string& bytes() const { return bytes_; }

 private:
  static std::size_t content_length(const std::string& headers) {
    const std::string lower = text::ascii_lower(headers);
    auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(headers.substr(at + 17));
  }

  std::size_t expected_ = std::string::npos;
  std::string bytes_;
};

}  // namespace quarn::test_support
