/*
 * Feeds byte strings held in memory to read_sitemap and gunzip and checks what comes back. The
 * helpers build the inputs and can be stacked, as in gzip(wide(...)) for compressed UTF-16.
 * Accepted input is judged by the returned kind, locations and truncated flag. Refused input is
 * judged by the whole text of the SitemapError, so rewording a message in the reader means
 * changing the tables here as well.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "robots/Gunzip.h"
#include "robots/SitemapReader.h"

using quarn::robots::Sitemap;
using quarn::robots::SitemapError;

namespace {

// Compresses in a single pass. Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer
// instead of its own zlib wrapper, and without that the result would not start with the gzip magic
// bytes.
std::string gzip(const std::string& data) {
  z_stream stream{};
  EXPECT_EQ(
      deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  // deflateBound gives the worst-case size for this stream, so one deflate call with Z_FINISH can
  // reach Z_STREAM_END. With a smaller buffer it would return Z_OK and need a loop.
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  // zlib declares next_in without const unless ZLIB_CONST is defined; deflate only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts off the unused zero bytes, which would otherwise trail the gzip member as extra data.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// `text` (ASCII) in UTF-16 or UTF-32, `width` bytes a character, with or without the byte
// order mark.
std::string wide(const std::string& text, size_t width, bool big_endian, bool mark) {
  std::string out;
  auto put = [&out, width, big_endian](char32_t c) {
    for (size_t k = 0; k < width; ++k) {
      // Picks which byte of the character goes out at place k. For the mark 0xFEFF at width 2,
      // big-endian shifts by 8 and then 0 and gives FE FF, while little-endian shifts by 0 and
      // then 8 and gives FF FE.
      size_t shift = 8 * (big_endian ? width - 1 - k : k);
      out += static_cast<char>((c >> shift) & 0xFF);
    }
  };
  if (mark) put(0xFEFF);
  // The cast keeps a char above 0x7F from being sign-extended into a huge char32_t where char is
  // signed.
  for (char c : text) put(static_cast<unsigned char>(c));
  return out;
}

// A document type whose entities grow a billionfold, as the reader must never meet it.
constexpr const char* kEntityBomb = R"(<?xml version="1.0"?>
<!DOCTYPE urlset [
 <!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
 <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
 <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
 <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
 <!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
]>
<urlset><url><loc>https://site.test/&g;</loc></url></urlset>)";

// Four entries that yield three locations: the white space around the first is trimmed, the CDATA
// text is taken as it stands, &amp; becomes &, and the empty <loc> adds nothing.
constexpr const char* kUrlSet = R"(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <url><loc>
    https://site.test/a
  </loc><lastmod>2024-01-01</lastmod></url>
  <url><loc><![CDATA[https://site.test/b?x=1&y=2]]></loc></url>
  <url><loc>https://site.test/c?x=1&amp;y=2</loc></url>
  <url><loc></loc></url>
</urlset>)";

constexpr const char* kIndex = R"(<?xml version="1.0"?>
<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <sitemap><loc>https://site.test/one.xml</loc></sitemap>
  <sitemap><loc>https://site.test/two.xml.gz</loc></sitemap>
</sitemapindex>)";

}  // namespace

TEST(SitemapReader, reads_url_sets_and_indexes_plain_or_gzipped) {
  const std::vector<std::string> pages = {"https://site.test/a", "https://site.test/b?x=1&y=2",
                                          "https://site.test/c?x=1&y=2"};
  // Both forms go through the same call with no hint, so the reader has to recognise gzip from the
  // bytes themselves.
  for (const std::string& bytes : {std::string(kUrlSet), gzip(kUrlSet)}) {
    Sitemap sitemap = quarn::robots::read_sitemap(bytes);
    EXPECT_EQ(sitemap.kind, Sitemap::Kind::UrlSet);
    EXPECT_EQ(sitemap.locations, pages);
    EXPECT_FALSE(sitemap.truncated);
  }
  Sitemap index = quarn::robots::read_sitemap(kIndex);
  EXPECT_EQ(index.kind, Sitemap::Kind::Index);
  EXPECT_EQ(index.locations, (std::vector<std::string>{"https://site.test/one.xml",
                                                       "https://site.test/two.xml.gz"}));
}

TEST(SitemapReader, refuses_what_is_not_a_sitemap_with_a_reason) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  // The first entry lacks only its closing </urlset>, so a reader that kept the locations found
  // before the error would fail here. In the gzip entry the escape \x08 ends at the g, which is
  // not a hex digit.
  const std::vector<Case> cases = {
      {"<urlset><url><loc>https://site.test/a</loc></url>", "malformed XML"},
      {"not xml at all", "malformed XML"},
      {"<html><body>Not found</body></html>", "not a sitemap: the root element is <html>"},
      {"", "malformed XML"},
      {"\x1f\x8b\x08garbage", "cannot decompress: damaged gzip data"},
      {kEntityBomb, "declares a document type, which a sitemap never needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    try {
      quarn::robots::read_sitemap(c.bytes);
      // Reached only if nothing was thrown. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "read";
    } catch (const SitemapError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(SitemapReader, refuses_any_encoding_but_utf8_before_parsing) {
  const std::string bomb = kEntityBomb;
  const std::string plain = "<urlset><url><loc>https://site.test/a</loc></url></urlset>";
  // The caller supplies the quotes as part of `encoding`, so both kinds can be tried:
  // declaring("'ISO-8859-1'") produces encoding='ISO-8859-1'.
  auto declaring = [&plain](const std::string& encoding) {
    return "<?xml version=\"1.0\" encoding=" + encoding + "?>\n" + plain;
  };
  struct Case {
    std::string bytes;
    std::string message;
  };
  const std::string not_utf8 = "not UTF-8 text, but a sitemap must be UTF-8";
  // The wide bombs must fail with the encoding message and not the document type one, which pins
  // the order of the two checks. The gzipped case shows that the check looks at the decompressed
  // bytes. \xC0\xBC is an overlong form of "<": C0 adds no bits and BC adds 0x3C.
  const std::vector<Case> cases = {
      // UTF-16 and UTF-32 hide a document type from a search of the bytes, mark or no mark.
      {wide(bomb, 2, false, true), not_utf8},
      {wide(bomb, 2, false, false), not_utf8},
      {wide(bomb, 2, true, true), not_utf8},
      {wide(bomb, 2, true, false), not_utf8},
      {wide(bomb, 4, false, true), not_utf8},
      {wide(bomb, 4, true, false), not_utf8},
      {gzip(wide(plain, 2, false, true)), not_utf8},
      {"<urlset><url><loc>https://site.test/caf\xE9</loc></url></urlset>", not_utf8},
      {"<urlset><url><loc>https://site.test/\xC0\xBC</loc></url></urlset>", not_utf8},
      // So does a declared encoding: "+ADw-" is a "<" in UTF-7.
      {"<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-!DOCTYPE urlset+AD4-" + plain,
       "declares the encoding \"UTF-7\", but a sitemap must be UTF-8"},
      {declaring("\"UTF-16\""), "declares the encoding \"UTF-16\", but a sitemap must be UTF-8"},
      {declaring("'ISO-8859-1'"),
       "declares the encoding \"ISO-8859-1\", but a sitemap must be UTF-8"},
      {declaring("\"utf 8\""), "declares an unreadable encoding name, but a sitemap must be UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    try {
      quarn::robots::read_sitemap(c.bytes);
      ADD_FAILURE() << "read";
    } catch (const SitemapError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(SitemapReader, reads_utf8_with_or_without_its_mark_or_declaration) {
  const std::string plain = "<urlset><url><loc>https://site.test/caf\xC3\xA9</loc></url></urlset>";
  // Each variant must give the same location, with the two bytes of the é unchanged, even under a
  // US-ASCII declaration. The spaces around "=", the single quotes and the lower-case name are
  // accepted too.
  for (const std::string& bytes : {
           plain,
           "\xEF\xBB\xBF" + plain,
           "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + plain,
           "<?xml version=\"1.0\" encoding = 'utf-8' ?>" + plain,
           "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + plain,
           "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>" + plain,
       }) {
    SCOPED_TRACE(bytes.substr(0, 60));
    EXPECT_EQ(quarn::robots::read_sitemap(bytes).locations,
              (std::vector<std::string>{"https://site.test/caf\xC3\xA9"}));
  }
}

TEST(SitemapReader, keeps_to_its_caps) {
  std::string many = "<urlset>";
  // The <= writes one entry more than the cap, the smallest input that has to set truncated.
  for (size_t i = 0; i <= quarn::robots::kMaxSitemapUrls; ++i)
    many += "<url><loc>https://site.test/" + std::to_string(i) + "</loc></url>";
  many += "</urlset>";
  Sitemap sitemap = quarn::robots::read_sitemap(many);
  EXPECT_EQ(sitemap.locations.size(), quarn::robots::kMaxSitemapUrls);
  EXPECT_TRUE(sitemap.truncated);

  // A small gzip file that would inflate past the cap is refused without inflating it all.
  std::string huge = "<urlset>" + std::string(quarn::robots::kMaxSitemapBytes, ' ') + "</urlset>";
  try {
    // The tags add 17 bytes to kMaxSitemapBytes spaces, so the text is just over the cap, while
    // the run of equal bytes compresses to very little.
    quarn::robots::read_sitemap(gzip(huge));
    ADD_FAILURE() << "read";
  } catch (const SitemapError& e) {
    // The number is 50 * 1024 * 1024 written out, so a different cap needs a different text here.
    EXPECT_EQ(std::string(e.what()), "cannot decompress: uncompressed size over 52428800 bytes");
  }
}

TEST(Gunzip, reads_concatenated_members_and_refuses_truncated_data) {
  // The gzip format allows members back to back. A decoder that stopped at the end of the first
  // would return only "first ".
  std::string two = gzip("first ") + gzip("second");
  EXPECT_EQ(quarn::robots::gunzip(two, 100), "first second");
  std::string cut = gzip("some text that is long enough to cut");
  // Half the length takes away at least the eight-byte trailer with the checksum and size, so the
  // stream cannot end properly.
  cut.resize(cut.size() / 2);
  EXPECT_THROW(quarn::robots::gunzip(cut, 100), quarn::robots::GunzipError);
  EXPECT_FALSE(quarn::robots::is_gzip("<?xml"));
}
