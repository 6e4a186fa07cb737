#include "url/PercentDecoding.h"

#include <cstdint>

namespace quarn::url {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_escapes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The well-formed byte sequences of UTF-8 (Unicode table 3-7): after the lead byte, the first
// continuation byte has a range that depends on the lead, the others are always 80..BF.
struct SequenceShape {
  size_t length = 0;  // 0: the byte cannot start a sequence
  uint8_t second_low = 0x80;
  uint8_t second_high = 0xBF;
};

SequenceShape shape_of(uint8_t lead) {
  if (lead <= 0x7F) return {1};
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {};
}

}  // namespace

std::string percent_decode(std::string_view text) {
  const std::string bytes = decode_escapes(text);
  std::string decoded;
  decoded.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const SequenceShape shape = shape_of(static_cast<uint8_t>(bytes[i]));
    if (shape.length == 0) {
      decoded += kReplacement;
      ++i;
      continue;
    }
    // Consumes the longest prefix that could still be completed; that prefix is the maximal
    // subpart when the sequence turns out to be cut short.
    size_t taken = 1;
    while (taken < shape.length && i + taken < bytes.size()) {
      const auto byte = static_cast<uint8_t>(bytes[i + taken]);
      const uint8_t low = taken == 1 ? shape.second_low : 0x80;
      const uint8_t high = taken == 1 ? shape.second_high : 0xBF;
      if (byte < low || byte > high) break;
      ++taken;
    }
    if (taken == shape.length) {
      decoded.append(bytes, i, taken);
    } else {
      decoded += kReplacement;
    }
    i += taken;
  }
  return decoded;
}

}  // namespace quarn::url
