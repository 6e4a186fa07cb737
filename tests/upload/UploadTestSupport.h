#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "log/LineSink.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"

namespace quarn::upload_test {

// Runs `body` as the main task of a fresh loop, which it is given, as a job thread does.
inline void run(const std::function<runtime::Awaitable<void>(runtime::EventLoop&)>& body) {
  runtime::EventLoop loop;
  loop.run_until_complete(body(loop));
}

// Collects the lines written to its sink, as a job's front end would receive them.
class LineCapture {
 public:
  LineCapture() = default;
  LineCapture(const LineCapture&) = delete;
  LineCapture& operator=(const LineCapture&) = delete;

  // A sink that keeps every line here; it must not outlive this object.
  log::LineSink sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A base URL on 127.0.0.1 where nothing listens: the port was bound and released again.
inline std::string unreachable_base_url() {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace quarn::upload_test
