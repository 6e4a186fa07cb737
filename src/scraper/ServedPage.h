#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarn::html {
class Document;
}

namespace quarn::scraper {

// What a page's HTML as its server sent it says of itself, for a page taken without the
// browser: what the browser would otherwise tell of the loaded document, and what says that
// only the browser can take it as a person sees it.
struct ServedPage {
  std::string title;           // the first <title>'s text, white space folded (document.title)
  std::string base_href;       // the first <base href>, as written; empty when none
  std::string canonical_href;  // the first <link rel="canonical" href>, as written
  std::vector<std::string>
      robots_meta;                // the content of each robots meta tag (ours or everybody's)
  bool has_noscript = false;      // a <noscript>: the page reads otherwise with scripts
  bool has_meta_refresh = false;  // a <meta http-equiv="refresh">: it moves on by itself

  // Reads `html` (UTF-8) in one pass with the parser the links are taken with.
  static ServedPage read(std::string_view html);
  // The same from a page already parsed, so that one tree serves this and its content areas.
  static ServedPage read(const html::Document& document);
};

}  // namespace quarn::scraper
