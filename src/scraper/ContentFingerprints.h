#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quarn::scraper {

// The SHA-256 of every page's HTML recorded so far in one crawl, to tell a page served under a
// second address ("/docs/" and "/docs/index.html") from a new one. A digest rather than the
// text: 32 bytes a page, whatever its size.
class ContentFingerprints {
 public:
  using Digest = std::array<uint8_t, 32>;

  static Digest digest(std::string_view content);
  // The digest of `content` in lower-case hex, as the crawl state keeps it.
  static std::string hex_digest(std::string_view content);

  // True when no page with this digest was claimed before: it is now this page's.
  bool claim(const Digest& digest) { return digests_.insert(digest).second; }
  // Gives a claim back, for a page that failed after all.
  void release(const Digest& digest) { digests_.erase(digest); }

 private:
  struct DigestHash {
    size_t operator()(const Digest& digest) const;
  };
  std::unordered_set<Digest, DigestHash> digests_;
};

}  // namespace quarn::scraper
