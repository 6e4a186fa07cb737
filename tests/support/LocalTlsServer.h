#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace quarn::test_support {

namespace tls_detail {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

inline void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

inline Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation failed");
  return key;
}

inline void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "bad extension");
  check(X509_add_ext(certificate, extension, -1) == 1, "cannot add extension");
  X509_EXTENSION_free(extension);
}

enum class Role { Authority, Server };

// A certificate for `key` named `common_name`, signed by `issuer_key` under `issuer`
// (self-signed when `issuer` is null), valid from an hour ago for ten years.
inline Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                                    EVP_PKEY* issuer_key, Role role) {
  static std::atomic<long> serial{1};
  Certificate certificate(X509_new());
  check(certificate != nullptr, "X509_new failed");
  X509* cert = certificate.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  add_extension(cert, signer, NID_subject_key_identifier, "hash");
  add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
  if (role == Role::Authority) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "signing failed");
  return certificate;
}

}  // namespace tls_detail

// An HTTPS server on 127.0.0.1 and a free port, serving from its own thread for the life of
// the object. It makes a certificate authority of its own and a server certificate signed by
// it (for 127.0.0.1 and localhost); ca_file() is that authority's certificate as a PEM file,
// the file a client is to trust. Routes are added before start().
//
// Users link OpenSSL's crypto library (OpenSSL::Crypto).
class LocalTlsServer {
 public:
  LocalTlsServer()
      : ca_key_(tls_detail::make_key()),
        ca_(tls_detail::make_certificate(ca_key_.get(), "Local Test CA", nullptr, ca_key_.get(),
                                         tls_detail::Role::Authority)),
        server_key_(tls_detail::make_key()),
        server_certificate_(tls_detail::make_certificate(server_key_.get(), "127.0.0.1", ca_.get(),
                                                         ca_key_.get(), tls_detail::Role::Server)),
        server_(server_certificate_.get(), server_key_.get()) {
    static std::atomic<int> counter{0};
    ca_file_ =
        std::filesystem::temp_directory_path() /
        ("quarn-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".pem");
    std::FILE* file = std::fopen(ca_file_.c_str(), "w");
    tls_detail::check(file != nullptr, "cannot write the CA file");
    bool written = PEM_write_X509(file, ca_.get()) == 1;
    std::fclose(file);
    tls_detail::check(written, "cannot write the CA certificate");
    tls_detail::check(server_.is_valid(), "the TLS server did not accept its certificate");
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
  tls_detail::Key ca_key_;
  tls_detail::Certificate ca_;
  tls_detail::Key server_key_;
  tls_detail::Certificate server_certificate_;
  httplib::SSLServer server_;
  std::filesystem::path ca_file_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

}  // namespace quarn::test_support
