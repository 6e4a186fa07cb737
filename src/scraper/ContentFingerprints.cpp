/*
 * Hashes content with one OpenSSL call, whose raw digest also feeds the hex form and the set's
 * hash.
 */
#include "scraper/ContentFingerprints.h"

#include <openssl/evp.h>

#include <cstring>

#include "error/Error.h"

namespace quarn::scraper {

ContentFingerprints::Digest ContentFingerprints::digest(std::string_view content) {
  Digest digest{};
  unsigned int length = 0;
  // Success is exactly 1, and the length must fill all 32 bytes.
  if (EVP_Digest(content.data(), content.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
          1 ||
      length != digest.size())
    throw Error(ErrorKind::Internal, "SHA-256 of a page failed");
  return digest;
}

std::string ContentFingerprints::hex_digest(std::string_view content) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof(Digest));
  for (uint8_t byte : digest(content)) {
    // High half first: 0x3A becomes "3a", so the text has 64 characters.
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

size_t ContentFingerprints::DigestHash::operator()(const Digest& digest) const {
  // The digest is already uniformly spread: its first bytes serve as the hash.
  size_t hash = 0;
  // Digests sharing these bytes merely collide; the set still compares them whole.
  std::memcpy(&hash, digest.data(), sizeof hash);
  return hash;
}

}  // namespace quarn::scraper
