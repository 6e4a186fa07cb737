/*
 * Prepares page text for libxml2's HTML parser: the text passes the size check and NUL replacement
 * first, then goes to a parser context set to lenient UTF-8 reading.
 */
#include "html/ParserInput.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include "html/Errors.h"

namespace quarn::html {

// Encodings declared in the page are ignored, since the text is already UTF-8.
int parse_options() {
  return HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
         HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
}

// The result points into either the caller's text or `storage`, so both must outlive its use.
std::string_view parser_input(std::string_view html, std::size_t max_bytes, std::string& storage) {
  if (html.size() > max_bytes) {
    throw HtmlError("HTML document too large: " + std::to_string(html.size()) +
                    " bytes, the limit is " + std::to_string(max_bytes) + " bytes");
  }
  // Only text made by script carries a NUL byte.
  if (html.find('\0') == std::string_view::npos) return html;
  storage.clear();
  // Each NUL grows from one byte to three, so the 16 spare bytes cover eight of them before the
  // string reallocates.
  storage.reserve(html.size() + 16);
  for (char c : html) {
    if (c == '\0')
      storage.append("\xEF\xBF\xBD");
    else
      storage.push_back(c);
  }
  return storage;
}

void ParserDeleter::operator()(htmlParserCtxtPtr parser) const {
  htmlFreeParserCtxt(parser);
}

HtmlParser new_parser(std::string_view html) {
  // libxml2 makes no parser of nothing; a blank page reads the same (no tree at all).
  if (html.empty()) html = " ";
  HtmlParser parser(htmlCreateMemoryParserCtxt(html.data(), static_cast<int>(html.size())));
  if (!parser || parser->sax == nullptr) throw HtmlError("Cannot create an HTML parser context");
  htmlCtxtUseOptions(parser.get(), parse_options());
  xmlSwitchEncoding(parser.get(), XML_CHAR_ENCODING_UTF8);
  return parser;
}

}  // namespace quarn::html
