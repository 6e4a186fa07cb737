#include "robots/SitemapReader.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "html/LibxmlScope.h"
#include "robots/Gunzip.h"
#include "text/Charset.h"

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

bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether `bytes` are UTF-8 text: well-formed sequences only (no overlong form, surrogate or
// code point past U+10FFFF) and no NUL, which XML never holds and every UTF-16 or UTF-32
// document does, with its byte order mark or without.
bool is_utf8(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos && text::is_valid_utf8(bytes);
}

// The encoding the XML declaration at the start of `bytes` names; empty when it names none.
std::string_view declared_encoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml") || bytes.size() < 6 || !is_xml_space(bytes[5])) return {};
  std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return {};
  std::string_view rest = declaration.substr(name + 8);
  while (!rest.empty() && is_xml_space(rest.front())) rest.remove_prefix(1);
  if (!rest.starts_with('=')) return {};
  rest.remove_prefix(1);
  while (!rest.empty() && is_xml_space(rest.front())) rest.remove_prefix(1);
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return {};
  size_t end = rest.find(rest.front(), 1);
  return end == std::string_view::npos ? rest.substr(1) : rest.substr(1, end - 1);
}

bool names_utf8(std::string_view encoding) {
  std::string name;
  for (char c : encoding) name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return name == "utf-8" || name == "us-ascii";
}

// Whether `encoding` can be shown in a message as it is: an encoding name's characters.
bool printable_name(std::string_view encoding) {
  if (encoding.size() > 40) return false;
  return std::all_of(encoding.begin(), encoding.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// Refuses, before libxml2 sees them, the bytes its own checks could not vouch for: the search
// for a document type reads bytes, so any encoding but UTF-8 could hide one from it.
void refuse_before_parsing(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!is_utf8(bytes)) throw SitemapError("not UTF-8 text, but a sitemap must be UTF-8");
  std::string_view encoding = declared_encoding(bytes);
  if (!encoding.empty() && !names_utf8(encoding)) {
    std::string named = printable_name(encoding) ? "the encoding \"" + std::string(encoding) + "\""
                                                 : std::string("an unreadable encoding name");
    throw SitemapError("declares " + named + ", but a sitemap must be UTF-8");
  }
  // Entity declarations only ever come with a document type, and a URL never holds a "<", so
  // no sitemap of use is turned away.
  if (bytes.find("<!DOCTYPE") != std::string_view::npos)
    throw SitemapError("declares a document type, which a sitemap never needs");
}

// The root element's kind and the <loc> texts of its entries.
Sitemap read_locations(xmlTextReader* reader) {
  Sitemap sitemap;
  int depth_of_root = -1;
  bool in_loc = false;
  std::string loc;
  int status = 0;
  while ((status = xmlTextReaderRead(reader)) == 1) {
    int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_DOCUMENT_TYPE)
      throw SitemapError("declares a document type, which a sitemap never needs");
    if (type == XML_READER_TYPE_ELEMENT) {
      std::string_view name = text_of(xmlTextReaderConstLocalName(reader));
      if (depth_of_root < 0) {
        if (name == "urlset") {
          sitemap.kind = Sitemap::Kind::UrlSet;
        } else if (name == "sitemapindex") {
          sitemap.kind = Sitemap::Kind::Index;
        } else {
          throw SitemapError("not a sitemap: the root element is <" + std::string(name) + ">");
        }
        depth_of_root = xmlTextReaderDepth(reader);
      } else if (name == "loc" && xmlTextReaderDepth(reader) == depth_of_root + 2 &&
                 !xmlTextReaderIsEmptyElement(reader)) {
        in_loc = true;
        loc.clear();
      }
    } else if (in_loc && (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                          type == XML_READER_TYPE_WHITESPACE ||
                          type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)) {
      // Only text as written: an entity reference is never expanded into a location.
      loc += text_of(xmlTextReaderConstValue(reader));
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
  refuse_before_parsing(bytes);

  html::LibxmlScope scope;
  // No XML_PARSE_NOENT (entities stay references), no DTD loading or validation, no network;
  // read as UTF-8 whatever the declaration says, as it was checked to be.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                      XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC;
  std::unique_ptr<xmlTextReader, ReaderFree> reader(
      xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options));
  if (!reader) throw SitemapError("cannot read as XML");
  return read_locations(reader.get());
}

}  // namespace quarn::robots
