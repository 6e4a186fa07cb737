/*
 * Builds a loopback HTTPS server in a fixed order: the authority, its certificate on disk, then a
 * server using the certificate and key from the same object. Callers add routes through server(),
 * claim a port with bind(), then block in listen() until stop().
 */
#include "devserver/DevTlsServer.h"

#include "certificates/LocalCertificates.h"
#include "devserver/DevServerError.h"

namespace quarn::devserver {

DevTlsServer::DevTlsServer(const std::filesystem::path& ca_file) {
  try {
    certificates_ = std::make_unique<certificates::LocalCertificates>("Quarn Dev Server CA");
  } catch (const std::exception& error) {
    throw DevServerError(error.what());
  }
  if (!certificates_->write_authority(ca_file))
    throw DevServerError("cannot write " + ca_file.string());
  server_ = std::make_unique<httplib::SSLServer>(certificates_->server_certificate(),
                                                 certificates_->server_key());
  if (!server_->is_valid()) throw DevServerError("the TLS server refused its certificate");
}

DevTlsServer::~DevTlsServer() = default;

httplib::Server& DevTlsServer::server() {
  return *server_;
}

int DevTlsServer::bind(int port) {
  // The two httplib calls answer differently, one with the chosen port and the other with a bool,
  // so both are reduced to a port or -1.
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                        : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw DevServerError("cannot listen on 127.0.0.1:" + std::to_string(port));
  return bound;
}

void DevTlsServer::listen() {
  server_->listen_after_bind();
}

void DevTlsServer::stop() {
  server_->stop();
}

}  // namespace quarn::devserver
