/*
 * Creates an authority with a self-signed certificate and a server certificate signed by it, all
 * in the constructor, and can export the authority's certificate as PEM. make_certificate builds
 * both kinds: it fills in the fields, attaches extensions through add_extension and signs at the
 * end. Failures handed to check surface as CertificateError, while write_authority reports through
 * its result.
 */
#include "certificates/LocalCertificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>

namespace quarn::certificates {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw CertificateError(std::string("local certificate: ") + what);
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context supplies the certificates from which values such as "hash" and "keyid:always" are
  // computed.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "bad extension");
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed in either case, and before check can throw.
  X509_EXTENSION_free(extension);
  check(added, "cannot add extension");
}

}  // namespace

// Members are initialised in the order the class declares them. The server certificate needs the
// authority's certificate and key, so those must stay declared first.
LocalCertificates::LocalCertificates(const std::string& authority_name)
    : authority_key_(make_key()),
      authority_(make_certificate(authority_key_.get(), authority_name.c_str(), nullptr,
                                  authority_key_.get(), Role::Authority)),
      server_key_(make_key()),
      server_(make_certificate(server_key_.get(), "127.0.0.1", authority_.get(),
                               authority_key_.get(), Role::Server)) {}

LocalCertificates::~LocalCertificates() = default;

bool LocalCertificates::write_authority(const std::filesystem::path& file) const {
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) return false;
  const bool written = PEM_write_X509(out, authority_.get()) == 1;
  // Closing comes first in the expression so that it happens even after a failed write; it also
  // flushes, so a full disk may show only here.
  return std::fclose(out) == 0 && written;
}

LocalCertificates::Key LocalCertificates::make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation failed");
  return key;
}

// Signed by `issuer_key` under `issuer`, or self-signed when `issuer` is null.
LocalCertificates::Certificate LocalCertificates::make_certificate(
    EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, Role role) {
  // Authorities of one process often share their name, and clients tell certificates apart by
  // issuer name and serial number: serials are therefore unique within the process.
  static std::atomic<long> serial{1};
  Certificate certificate(X509_new());
  check(certificate != nullptr, "X509_new failed");
  X509* cert = certificate.get();
  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  // Counted in 365-day years, so the end falls two or three days short of ten calendar years.
  X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate is its own issuer, which is why its subject name has to be filled in
  // before this point.
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  add_extension(cert, signer, NID_subject_key_identifier, "hash");
  // Copies the signer's subject key identifier. For a self-signed certificate that is the
  // extension added just above, so the order matters.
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
  // The signature covers everything set above, so nothing may change after it. X509_sign returns
  // the signature's length, hence the comparison with 0.
  check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "signing failed");
  return certificate;
}

}  // namespace quarn::certificates
