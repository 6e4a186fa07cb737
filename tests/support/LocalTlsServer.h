#pragma once

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "certificates/LocalCertificates.h"

namespace quarn::test_support {

// An HTTPS server on 127.0.0.1 and a free port, serving from its own thread for the life of
// the object. It makes a certificate authority of its own and a server certificate signed by
// it (for 127.0.0.1 and localhost); ca_file() is that authority's certificate as a PEM file,
// the file a client is to trust. Routes are added before start().
class LocalTlsServer {
 public:
  LocalTlsServer()
      : certificates_("Local Test CA"),
        server_(certificates_.server_certificate(), certificates_.server_key()) {
    static std::atomic<int> counter{0};
    ca_file_ =
        std::filesystem::temp_directory_path() /
        ("quarn-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".pem");
    if (!certificates_.write_authority(ca_file_))
      throw std::runtime_error("test certificate: cannot write the CA file");
    if (!server_.is_valid())
      throw std::runtime_error("test certificate: the TLS server did not accept its certificate");
  }
  ~LocalTlsServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove(ca_file_, ignored);
  }
  LocalTlsServer(const LocalTlsServer&) = delete;
  LocalTlsServer& operator=(const LocalTlsServer&) = delete;

  httplib::Server& server() { return server_; }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server on 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void stop() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Handlers that must hang use this to end promptly when the server stops.
  void hold_for(std::chrono::milliseconds duration) const {
    auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  const std::string& ca_file() const { return ca_file_.native(); }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  certificates::LocalCertificates certificates_;
  httplib::SSLServer server_;
  std::filesystem::path ca_file_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

}  // namespace quarn::test_support
