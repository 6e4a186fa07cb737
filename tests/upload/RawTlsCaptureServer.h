#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "certificates/LocalCertificates.h"
#include "support/RawExchange.h"

namespace quarn::test_support {

// Answers one HTTPS request on 127.0.0.1 with the given raw answer and keeps the request's
// bytes exactly as they arrived (decrypted), for checks of the wire format that a parsing
// server would hide, and for answers no well-behaved server gives (a body cut short).
class RawTlsCaptureServer {
 public:
  explicit RawTlsCaptureServer(
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
      : answer_(std::move(answer)) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr) throw std::runtime_error("cannot create a TLS context");
    // The context holds its own references to the certificate and the key.
    certificates::LocalCertificates certificates("Raw Capture CA");
    if (SSL_CTX_use_certificate(context_, certificates.server_certificate()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, certificates.server_key()) != 1)
      throw std::runtime_error("the TLS context refused the certificate");
    ca_file_ = std::filesystem::temp_directory_path() /
               ("quarn-raw-ca-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem");
    if (!certificates.write_authority(ca_file_))
      throw std::runtime_error("cannot write the CA file");

    thread_ = std::thread([this] { serve_one(); });
  }
  ~RawTlsCaptureServer() {
    listener_.shut();
    if (thread_.joinable()) thread_.join();
    SSL_CTX_free(context_);
    std::error_code ignored;
    std::filesystem::remove(ca_file_, ignored);
  }
  RawTlsCaptureServer(const RawTlsCaptureServer&) = delete;
  RawTlsCaptureServer& operator=(const RawTlsCaptureServer&) = delete;

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(listener_.port()); }
  const std::string& ca_file() const { return ca_file_.native(); }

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
    timeval limit{10, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    SSL* tls = SSL_new(context_);
    SSL_set_fd(tls, connection);
    if (SSL_accept(tls) == 1) {
      char buffer[4096];
      while (!request_.complete()) {
        int got = SSL_read(tls, buffer, sizeof(buffer));
        if (got <= 0) break;
        request_.append(buffer, static_cast<size_t>(got));
      }
      SSL_write(tls, answer_.data(), static_cast<int>(answer_.size()));
      SSL_shutdown(tls);
    }
    SSL_free(tls);
    ::close(connection);
  }

  std::string answer_;
  SSL_CTX* context_ = nullptr;
  std::filesystem::path ca_file_;
  LoopbackListener listener_;
  RawRequest request_;
  std::thread thread_;
};

}  // namespace quarn::test_support
