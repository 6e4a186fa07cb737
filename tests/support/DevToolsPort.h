#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarn::test_support {

// A second DevTools client, over the debugging port that a test asks the browser to open
// (`launch_arg()` in the layer's extra arguments), for doing to a browser the program drives
// what the person at its window would do: close a tab, which the program did not ask for.
class DevToolsPort {
 public:
  DevToolsPort() : port_(free_port()) {}

  std::string launch_arg() const { return "--remote-debugging-port=" + std::to_string(port_); }

  // The target ids of the pages whose URL contains `part`; none while no browser listens.
  std::vector<std::string> pages_showing(const std::string& part) const {
    std::vector<std::string> ids;
    for (const auto& target : get_json("/json/list")) {
      if (target.value("type", std::string()) == "page" &&
          target.value("url", std::string()).find(part) != std::string::npos)
        ids.push_back(target.value("id", std::string()));
    }
    return ids;
  }

  // Sends Target.closeTarget over the browser's own WebSocket, as the window's close button
  // does, and waits for the browser's answer.
  void close_target(const std::string& target_id) const {
    std::string ws_url = get_json("/json/version").value("webSocketDebuggerUrl", std::string());
    size_t path_at = ws_url.find('/', ws_url.find("://") + 3);
    if (path_at == std::string::npos) throw std::runtime_error("no browser WebSocket");
    Socket socket(port_);
    socket.write(
        "GET " + ws_url.substr(path_at) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string head;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
      head += socket.read(1);
    if (head.rfind("HTTP/1.1 101", 0) != 0) throw std::runtime_error("WebSocket refused: " + head);
    nlohmann::json command = {
        {"id", 1}, {"method", "Target.closeTarget"}, {"params", {{"targetId", target_id}}}};
    socket.write(masked_text_frame(command.dump()));
    while (true) {
      nlohmann::json message = nlohmann::json::parse(socket.read_frame(), nullptr, false);
      if (message.is_object() && message.value("id", 0) == 1) {
        if (message.contains("error")) throw std::runtime_error(message.dump());
        return;
      }
    }
  }

 private:
  static int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
  }

  nlohmann::json get_json(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    auto answer = client.Get(path.c_str());
    if (!answer || answer->status != 200) return nlohmann::json::array();
    return nlohmann::json::parse(answer->body, nullptr, false);
  }

  // A client's frames are masked; the key may be any four bytes.
  static std::string masked_text_frame(const std::string& payload) {
    const unsigned char key[4] = {0x51, 0x75, 0x61, 0x72};
    std::string frame(1, static_cast<char>(0x81));
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>((payload.size() >> 8) & 0xff);
      frame += static_cast<char>(payload.size() & 0xff);
    }
    frame.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
  }

  class Socket {
   public:
    explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
      timeval timeout{10, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port));
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot reach the DevTools port");
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    void write(const std::string& bytes) {
      for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("DevTools port write failed");
        sent += static_cast<size_t>(n);
      }
    }
    std::string read(size_t count) {
      std::string bytes(count, '\0');
      for (size_t got = 0; got < count;) {
        ssize_t n = ::recv(fd_, bytes.data() + got, count - got, 0);
        if (n <= 0) throw std::runtime_error("DevTools port read failed");
        got += static_cast<size_t>(n);
      }
      return bytes;
    }
    // The payload of the next frame (the browser's frames are not masked).
    std::string read_frame() {
      std::string head = read(2);
      uint64_t length = static_cast<unsigned char>(head[1]) & 0x7f;
      if (length >= 126) {
        std::string extended = read(length == 126 ? 2 : 8);
        length = 0;
        for (char byte : extended) length = (length << 8) | static_cast<unsigned char>(byte);
      }
      return read(static_cast<size_t>(length));
    }

   private:
    int fd_;
  };

  int port_;
};

}  // namespace quarn::test_support
