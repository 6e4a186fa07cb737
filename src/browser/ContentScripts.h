#pragma once

#include <cstddef>
#include <string>

namespace quarn::browser {

// The scripts that read a page's HTML (Page::content), and the clean-up of what they return.

// The page's HTML, doctype included, when it is at most `piece_chars` long; otherwise the HTML
// stays in the reading world, and the script returns its length and its size in UTF-8.
std::string content_script(size_t piece_chars);
// The piece of at most `piece_chars` from `start` of the HTML kept by content_script, and where
// the next piece starts.
std::string content_piece_script(size_t start, size_t piece_chars);
// `text` with every NUL character replaced by U+FFFD.
std::string without_nul(std::string text);

}  // namespace quarn::browser
