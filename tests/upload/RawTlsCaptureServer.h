#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/LocalTlsServer.h"

namespace quarn::test_support {

// Answers one HTTPS request on 127.0.0.1 with the given raw answer and keeps the request's
// bytes exactly as they arrived (decrypted), for checks of the wire format that a parsing
// server would hide, and for answers no well-behaved server gives (a body cut short).
class RawTlsCaptureServer {
 public:
  explicit RawTlsCaptureServer(std::string answer =
                                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
      : answer_(std::move(answer)) {
    // A certificate authority and server certificate of its own, made as LocalTlsServer makes them.
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr) throw std::runtime_error("cannot create a TLS context");
    auto key = tls_detail::make_key();
    auto ca_key = tls_detail::make_key();
    auto ca = tls_detail::make_certificate(ca_key.get(), "Raw Capture CA", nullptr, ca_key.get(),
                                           tls_detail::Role::Authority);
    auto certificate = tls_detail::make_certificate(key.get(), "127.0.0.1", ca.get(), ca_key.get(),
                                                    tls_detail::Role::Server);
    if (SSL_CTX_use_certificate(context_, certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, key.get()) != 1)
      throw std::runtime_error("the TLS context refused the certificate");
    ca_file_ = std::filesystem::temp_directory_path() /
               ("quarn-raw-ca-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem");
    std::FILE* file = std::fopen(ca_file_.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write the CA file");
    PEM_write_X509(file, ca.get());
    std::fclose(file);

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
  ~RawTlsCaptureServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
    std::error_code ignored;
    std::filesystem::remove(ca_file_, ignored);
  }
  RawTlsCaptureServer(const RawTlsCaptureServer&) = delete;
  RawTlsCaptureServer& operator=(const RawTlsCaptureServer&) = delete;

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& ca_file() const { return ca_file_.native(); }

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
    timeval limit{10, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    SSL* tls = SSL_new(context_);
    SSL_set_fd(tls, connection);
    if (SSL_accept(tls) == 1) {
      size_t expected = std::string::npos;
      char buffer[4096];
      while (request_.size() < std::min(expected, max_request_bytes)) {
        int got = SSL_read(tls, buffer, sizeof(buffer));
        if (got <= 0) break;
        request_.append(buffer, static_cast<size_t>(got));
        auto header_end = request_.find("\r\n\r\n");
        if (expected == std::string::npos && header_end != std::string::npos)
          expected = header_end + 4 + content_length(request_.substr(0, header_end));
      }
      SSL_write(tls, answer_.data(), static_cast<int>(answer_.size()));
      SSL_shutdown(tls);
    }
    SSL_free(tls);
    ::close(connection);
  }

  static size_t content_length(std::string headers) {
    std::transform(headers.begin(), headers.end(), headers.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto at = headers.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(headers.substr(at + 17));
  }

  std::string answer_;
  SSL_CTX* context_ = nullptr;
  std::filesystem::path ca_file_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

}  // namespace quarn::test_support
