#include "devserver/DevTlsServer.h"

#include <cstdio>

#include "devserver/DevServerError.h"
#include "support/LocalTlsServer.h"

namespace quarn::devserver {

namespace tls = quarn::test_support::tls_detail;

// Members initialise in declaration order, which matters here: the authority signs itself with
// ca_key, and the server's certificate needs both the authority and its key.
struct DevTlsServer::Certificates {
  tls::Key ca_key = tls::make_key();
  tls::Certificate ca = tls::make_certificate(ca_key.get(), "Quarn Dev Server CA", nullptr,
                                              ca_key.get(), tls::Role::Authority);
  tls::Key server_key = tls::make_key();
  tls::Certificate server = tls::make_certificate(server_key.get(), "127.0.0.1", ca.get(),
                                                  ca_key.get(), tls::Role::Server);
};

DevTlsServer::DevTlsServer(const std::filesystem::path& ca_file) {
  try {
    certificates_ = std::make_unique<Certificates>();
  } catch (const std::exception& error) {
    throw DevServerError(error.what());
  }
  std::FILE* file = std::fopen(ca_file.c_str(), "w");
  if (file == nullptr) throw DevServerError("cannot write " + ca_file.string());
  bool written = PEM_write_X509(file, certificates_->ca.get()) == 1;
  // Closing comes first in the condition so that it happens even after a failed write; buffered
  // data may also fail only at this point.
  written = std::fclose(file) == 0 && written;
  if (!written) throw DevServerError("cannot write " + ca_file.string());
  server_ = std::make_unique<httplib::SSLServer>(certificates_->server.get(),
                                                 certificates_->server_key.get());
  if (!server_->is_valid()) throw DevServerError("the TLS server refused its certificate");
}

DevTlsServer::~DevTlsServer() = default;

httplib::Server& DevTlsServer::server() { return *server_; }

int DevTlsServer::bind(int port) {
  // Port 0 takes any free port and returns it; a fixed port returns itself, or becomes -1 and
  // throws.
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                        : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw DevServerError("cannot listen on 127.0.0.1:" + std::to_string(port));
  return bound;
}

void DevTlsServer::listen() { server_->listen_after_bind(); }

void DevTlsServer::stop() { server_->stop(); }

}  // namespace quarn::devserver
