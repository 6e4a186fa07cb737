#include "browser/ContentScripts.h"

namespace quarn::browser {

// The page itself when it is small; otherwise it stays in the reading world, and what comes
// back is its length and its size in UTF-8, for the pieces to be read into.
std::string content_script(size_t piece_chars) {
  return R"JS((() => {
  let html = '';
  if (document.doctype) html = new XMLSerializer().serializeToString(document.doctype);
  if (document.documentElement) html += document.documentElement.outerHTML;
  if (html.length <= )JS" +
         std::to_string(piece_chars) + R"JS() return html;
  globalThis.__quarnContent = html;
  let bytes = 0;
  for (let i = 0; i < html.length; i++) {
    const c = html.charCodeAt(i);
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
  return {length: html.length, bytes};
})())JS";
}

// The piece from `start`, and where the next one starts: a piece never ends between the two
// halves of a character outside the Basic Multilingual Plane, which would reach us as two
// broken characters.
std::string content_piece_script(size_t start, size_t piece_chars) {
  return "(() => { const html = globalThis.__quarnContent; let end = Math.min(" +
         std::to_string(start) + " + " + std::to_string(piece_chars) +
         ", html.length); if (end < html.length && (html.charCodeAt(end - 1) & 0xFC00) === "
         "0xD800) end--; if (end >= html.length) delete globalThis.__quarnContent; return "
         "[html.slice(" +
         std::to_string(start) + ", end), end]; })()";
}

// A script can put NUL characters into the page's text, and much that reads text later (the
// HTML parser among it) takes NUL for the end; the replacement character keeps the rest.
std::string without_nul(std::string text) {
  size_t at = text.find('\0');
  if (at == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  size_t copied = 0;
  for (; at != std::string::npos; at = text.find('\0', at + 1)) {
    out.append(text, copied, at - copied);
    out.append("\xEF\xBF\xBD");
    copied = at + 1;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace quarn::browser
