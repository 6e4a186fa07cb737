#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error/Error.h"

namespace quarn::robots {

// A sitemap that cannot be used: not UTF-8 XML, not a sitemap, or over a cap.
class SitemapError : public Error {
 public:
  explicit SitemapError(const std::string& what) : Error(ErrorKind::Input, what) {}
};

// The caps on one sitemap file, as sitemap files themselves are capped.
inline constexpr size_t kMaxSitemapUrls = 50'000;
inline constexpr size_t kMaxSitemapBytes = 50u * 1024 * 1024;  // uncompressed

// One sitemap file: a list of pages (<urlset>) or of further sitemaps (<sitemapindex>).
struct Sitemap {
  enum class Kind { UrlSet, Index };
  Kind kind = Kind::UrlSet;
  std::vector<std::string> locations;  // the <loc> texts, trimmed, in file order
  bool truncated = false;              // more than kMaxSitemapUrls were listed
};

// Reads a sitemap from its bytes, gunzipping them first when they are gzip data. The XML is
// read as a stream by libxml2 without network access and without loading or substituting
// entities; a document that declares a document type is refused outright, so that no
// entity-expansion trick reaches the parser's entity handling at all, and so is one that is not
// UTF-8 or declares another encoding, which could hide a document type from that check. Raises
// SitemapError.
Sitemap read_sitemap(std::string_view bytes);

}  // namespace quarn::robots
