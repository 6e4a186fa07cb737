#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace quarn::certificates {

// Making a key or a certificate failed inside OpenSSL.
class CertificateError : public std::runtime_error {
 public:
  explicit CertificateError(const std::string& message) : std::runtime_error(message) {}
};

// A certificate authority of its own and a server certificate it signed for 127.0.0.1 and
// localhost, both on fresh P-256 keys and valid from an hour ago for ten years. A client that
// trusts the authority's certificate (write_authority) verifies a server that presents the
// server certificate like any public one, so the indexer's TLS checks stay on against local
// servers. Nothing is cached: every object makes new keys.
class LocalCertificates {
 public:
  // `authority_name` becomes the authority's common name. Throws CertificateError.
  explicit LocalCertificates(const std::string& authority_name);
  ~LocalCertificates();
  LocalCertificates(const LocalCertificates&) = delete;
  LocalCertificates& operator=(const LocalCertificates&) = delete;

  // For the TLS server; owned by this object.
  X509* server_certificate() const { return server_.get(); }
  EVP_PKEY* server_key() const { return server_key_.get(); }

  // Writes the authority's certificate as a PEM file (replacing the file). False when the file
  // cannot be written.
  bool write_authority(const std::filesystem::path& file) const;

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
  };
  using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
  using Certificate = std::unique_ptr<X509, CertificateFree>;

  enum class Role { Authority, Server };

  static Key make_key();
  static Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                                      EVP_PKEY* issuer_key, Role role);

  Key authority_key_;
  Certificate authority_;
  Key server_key_;
  Certificate server_;
};

}  // namespace quarn::certificates
