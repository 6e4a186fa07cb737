#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn::text {

// The encoding a served HTML document is in, found as a browser finds it: a byte order mark,
// else the Content-Type's charset parameter, else a <meta> charset in the first 1024 bytes;
// else UTF-8 when the bytes are valid UTF-8, else windows-1252. Labels are lower-cased, and
// those the web reads as windows-1252 (iso-8859-1, latin1, us-ascii) are named so.
std::string html_charset(std::string_view content_type, std::string_view body);

// `bytes` in `charset` (as html_charset names it) as UTF-8, without a byte order mark; nothing
// when the charset is unknown here or the bytes are not valid in it.
std::optional<std::string> to_utf8(std::string_view bytes, const std::string& charset);

// Whether `bytes` are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace quarn::text
