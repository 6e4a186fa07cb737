#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quarn::certificates {
class LocalCertificates;
}

namespace quarn::devserver {

// An HTTPS server on 127.0.0.1 with a certificate authority and a server certificate it makes
// at start, so that the indexer can verify it like the real service: the authority's
// certificate is written to a file that QUARN_CA_BUNDLE names.
class DevTlsServer {
 public:
  // Makes the certificates and writes the authority's to `ca_file`. Throws DevServerError.
  explicit DevTlsServer(const std::filesystem::path& ca_file);
  ~DevTlsServer();
  DevTlsServer(const DevTlsServer&) = delete;
  DevTlsServer& operator=(const DevTlsServer&) = delete;

  httplib::Server& server();

  // Binds 127.0.0.1:`port` (0: a free port) and returns the port. Throws DevServerError.
  int bind(int port);
  // Serves until stop() is called from another thread.
  void listen();
  void stop();

 private:
  std::unique_ptr<certificates::LocalCertificates> certificates_;
  std::unique_ptr<httplib::SSLServer> server_;
};

}  // namespace quarn::devserver
