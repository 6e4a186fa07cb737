#include "robots/SitemapReader.h"

#include <libxml/xmlreader.h>

#include <climits>
#include <memory>

#include "html/LibxmlScope.h"
#include "robots/Gunzip.h"

namespace quarn::robots {

namespace {

struct ReaderFree {
  void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

std::string_view text_of(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string trimmed(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

Sitemap read_sitemap(std::string_view bytes) {
  std::string inflated;
  if (is_gzip(bytes)) {
    try {
      inflated = gunzip(bytes, kMaxSitemapBytes);
    } catch (const GunzipError& e) {
      throw SitemapError(std::string("cannot decompress: ") + e.what());
    }
    bytes = inflated;
  }
  if (bytes.size() > kMaxSitemapBytes)
    throw SitemapError("larger than " + std::to_string(kMaxSitemapBytes) + " bytes");

  // Refused before libxml2 sees it: entity declarations only ever come with a document type,
  // and a URL never holds a "<", so no sitemap of use is turned away.
  if (bytes.find("<!DOCTYPE") != std::string_view::npos)
    throw SitemapError("declares a document type, which a sitemap never needs");

  html::LibxmlScope scope;
  // No XML_PARSE_NOENT (entities stay references), no DTD loading or validation, no network.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  std::unique_ptr<xmlTextReader, ReaderFree> reader(
      xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
  if (!reader) throw SitemapError("cannot read as XML");

  Sitemap sitemap;
  int depth_of_root = -1;
  bool in_loc = false;
  std::string loc;
  int status = 0;
  while ((status = xmlTextReaderRead(reader.get())) == 1) {
    int type = xmlTextReaderNodeType(reader.get());
    if (type == XML_READER_TYPE_DOCUMENT_TYPE)
      throw SitemapError("declares a document type, which a sitemap never needs");
    if (type == XML_READER_TYPE_ELEMENT) {
      std::string_view name = text_of(xmlTextReaderConstLocalName(reader.get()));
      if (depth_of_root < 0) {
        if (name == "urlset") {
          sitemap.kind = Sitemap::Kind::UrlSet;
        } else if (name == "sitemapindex") {
          sitemap.kind = Sitemap::Kind::Index;
        } else {
          throw SitemapError("not a sitemap: the root element is <" + std::string(name) + ">");
        }
        depth_of_root = xmlTextReaderDepth(reader.get());
      } else if (name == "loc" && xmlTextReaderDepth(reader.get()) == depth_of_root + 2 &&
                 !xmlTextReaderIsEmptyElement(reader.get())) {
        in_loc = true;
        loc.clear();
      }
    } else if (in_loc && (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                          type == XML_READER_TYPE_WHITESPACE ||
                          type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)) {
      // Only text as written: an entity reference is never expanded into a location.
      loc += text_of(xmlTextReaderConstValue(reader.get()));
    } else if (in_loc && type == XML_READER_TYPE_END_ELEMENT) {
      in_loc = false;
      std::string location = trimmed(loc);
      if (location.empty()) continue;
      if (sitemap.locations.size() == kMaxSitemapUrls) {
        sitemap.truncated = true;
        break;
      }
      sitemap.locations.push_back(std::move(location));
    }
  }
  if (status < 0) throw SitemapError("malformed XML");
  if (depth_of_root < 0) throw SitemapError("not a sitemap: no root element");
  return sitemap;
}

}  // namespace quarn::robots
