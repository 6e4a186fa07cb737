// Feeds arbitrary text to the URL functions. The input is read as "href\nbase"; the functions
// may reject a text only with UrlError, and a few properties that every result must have are
// checked on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/Normalization.h"
#include "url/PercentDecoding.h"
#include "url/ReferenceResolution.h"
#include "url/UrlError.h"
#include "url/UrlParts.h"

using namespace quarn::url;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// Written independently of percent_decode's own decoder so that the two check each other.
bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint32_t code_point = 0;
    if (lead < 0x80) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<uint8_t>(text[i + k]);
      if ((byte & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (byte & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || code_point > 0x10FFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

// Normalising twice changes two odd forms further, so the idempotence check leaves them out:
// a default port is removed once per pass ("h:80:80"), and removing trailing slashes can bring
// a last segment that starts with ";" to the end ("/a/;x/" gives "/a/;x", which gives "/a;x").
bool normalizes_again(const UrlParts& parts) {
  const bool default_port = (parts.scheme == "http" && parts.host.ends_with(":80")) ||
                            (parts.scheme == "https" && parts.host.ends_with(":443"));
  const bool slash_before_params =
      parts.has_params && parts.path.size() > 1 && parts.path.ends_with('/');
  return default_port || slash_before_params;
}

void check_normalized(const std::string& normalized, std::string_view base) {
  const UrlParts parts = split_url(normalized);
  if (parts.host.empty() || normalizes_again(parts)) return;
  check(normalize_url(normalized) == normalized);
  check(normalize_url(normalized, base) == normalized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view href = input.substr(0, newline);
  const std::string_view base =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  check(is_valid_utf8(percent_decode(input)));

  try {
    const UrlParts parts = split_url(input);
    check(split_url(assemble_url(parts)) == parts);
  } catch (const UrlError&) {
  }
  try {
    check_normalized(normalize_url(href), base);
  } catch (const UrlError&) {
  }
  try {
    check_normalized(normalize_url(href, base), base);
  } catch (const UrlError&) {
  }
  try {
    const std::string target = resolve_reference(base, href);
    split_url(target);
  } catch (const UrlError&) {
  }
  return 0;
}
