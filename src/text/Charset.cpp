#include "text/Charset.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "text/AsciiCase.h"

namespace quarn::text {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The web's reading of a charset label (as charset_value reads it: no quotes, no spaces): the
// labels that mean windows-1252 to a browser mean it here too, so that the bytes 0x80 to 0x9F read
// as the browser shows them.
std::string canonical_label(std::string label) {
  label = ascii_lower(label);
  if (label == "iso-8859-1" || label == "iso8859-1" || label == "latin1" || label == "l1" ||
      label == "us-ascii" || label == "ascii" || label == "cp1252" || label == "x-cp1252" ||
      label == "iso_8859-1" || label == "cp819")
    return "windows-1252";
  // A document that says it is UTF-16 but arrived as bytes a parser read this far is not.
  if (label == "utf8" || label == "unicode-1-1-utf-8" || label.rfind("utf-16", 0) == 0)
    return "utf-8";
  return label;
}

// The value after "charset=" in `text` from `from`, up to a quote, space, ';' or '>'.
std::string charset_value(std::string_view text, size_t from) {
  size_t at = text.find("charset", from);
  if (at == std::string_view::npos) return "";
  at += 7;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size() || text[at] != '=') return "";
  ++at;
  while (at < text.size() && (text[at] == ' ' || text[at] == '"' || text[at] == '\'')) ++at;
  size_t end = at;
  while (end < text.size() && text[end] != '"' && text[end] != '\'' && text[end] != ' ' &&
         text[end] != ';' && text[end] != '>' && text[end] != '/')
    ++end;
  return std::string(text.substr(at, end - at));
}

// The charset a <meta> of the document's first 1024 bytes declares, or empty.
std::string meta_charset(std::string_view body) {
  const std::string head = ascii_lower(body.substr(0, 1024));
  for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    const size_t end = head.find('>', at);
    std::string_view tag =
        std::string_view(head).substr(at, end == std::string::npos ? end : end - at);
    std::string found = charset_value(tag, 0);
    if (!found.empty()) return found;
  }
  return "";
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    int more = 0;
    unsigned int code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + more >= bytes.size()) return false;  // cut short
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((more == 1 && code < 0x80) || (more == 2 && code < 0x800) ||
        (more == 3 && (code < 0x10000 || code > 0x10FFFF)) || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += more + 1;
  }
  return true;
}

std::string html_charset(std::string_view content_type, std::string_view body) {
  if (body.substr(0, 3) == kUtf8Bom) return "utf-8";
  std::string declared = charset_value(ascii_lower(content_type), 0);
  if (declared.empty()) declared = meta_charset(body);
  if (!declared.empty()) return canonical_label(declared);
  return is_valid_utf8(body) ? "utf-8" : "windows-1252";
}

std::optional<std::string> to_utf8(std::string_view bytes, const std::string& charset) {
  if (bytes.substr(0, 3) == kUtf8Bom) bytes.remove_prefix(3);
  if (charset == "utf-8") {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  iconv_t converter = iconv_open("UTF-8", charset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buffer(64 * 1024);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  bool failed = false;
  while (in_left > 0) {
    char* next = buffer.data();
    size_t out_left = buffer.size();
    const size_t done = iconv(converter, &in, &in_left, &next, &out_left);
    out.append(buffer.data(), buffer.size() - out_left);
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      failed = true;  // a byte the charset has no character for, or one cut short
      break;
    }
  }
  iconv_close(converter);
  if (failed) return std::nullopt;
  return out;
}

}  // namespace quarn::text
