#pragma once

#include <libxml/HTMLparser.h>

#include <memory>
#include <string>
#include <string_view>

namespace quarn::html {

// How every page is parsed: leniently, keeping the text as written (no blank-node removal),
// with no network, and with the encoding we pass winning over any <meta charset> inside the
// page (the browser has already decoded the page and serialised it as UTF-8). Without
// XML_PARSE_HUGE libxml2 silently cuts a page at a 10 MB text node or below 256 levels of
// nesting; the size cap on the input already bounds what the parser is given.
int parse_options();

// `html` as libxml2 must be given it. Throws HtmlError when it is over `max_bytes`. A NUL
// byte, which libxml2 takes for the end of its input, becomes the replacement character;
// the text is then copied into `storage` and the view points there.
std::string_view parser_input(std::string_view html, std::size_t max_bytes, std::string& storage);

struct ParserDeleter {
  void operator()(htmlParserCtxtPtr parser) const;
};
using HtmlParser = std::unique_ptr<htmlParserCtxt, ParserDeleter>;

// A parser of `html` (which must outlive it), set up with parse_options() and reading UTF-8
// with no conversion pass: libxml2's reading functions that take an encoding convert, and so
// copy, the whole page first. Its tree is built by htmlParseDocument into `myDoc`, which the
// caller then owns. Throws HtmlError when libxml2 cannot allocate it.
HtmlParser new_parser(std::string_view html);

}  // namespace quarn::html
