#include "robots/PageDirectives.h"

#include <string>

namespace quarn::robots {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A directive without the white space around it, which may be any: a content attribute can be
// written over several lines, and a header value may keep its line break.
std::string lower_trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string out;
  for (char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// Directives whose own value follows a colon, so that the colon names no robot.
bool takes_value(const std::string& name) {
  return name == "unavailable_after" || name == "max-snippet" || name == "max-image-preview" ||
         name == "max-video-preview";
}

void apply(PageDirectives& directives, const std::string& directive) {
  if (directive == "noindex" || directive == "none") directives.noindex = true;
  if (directive == "nofollow" || directive == "none") directives.nofollow = true;
}

}  // namespace

void PageDirectives::add_meta(std::string_view content) {
  while (true) {
    size_t comma = content.find(',');
    apply(*this, lower_trimmed(content.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    content.remove_prefix(comma + 1);
  }
}

void PageDirectives::add_header(std::string_view value, std::string_view product_token) {
  const std::string ours = lower_trimmed(product_token);
  while (!value.empty()) {
    size_t newline = value.find('\n');
    std::string_view line = value.substr(0, newline);
    value.remove_prefix(newline == std::string_view::npos ? value.size() : newline + 1);
    // A robot's name before a colon applies to the directives after it, up to the next name.
    bool for_us = true;
    while (true) {
      size_t comma = line.find(',');
      std::string item = lower_trimmed(line.substr(0, comma));
      if (size_t colon = item.find(':'); colon != std::string::npos) {
        std::string name = lower_trimmed(item.substr(0, colon));
        if (!takes_value(name)) {
          for_us = name == ours;
          item = lower_trimmed(item.substr(colon + 1));
        }
      }
      if (for_us) apply(*this, item);
      if (comma == std::string_view::npos) break;
      line.remove_prefix(comma + 1);
    }
  }
}

}  // namespace quarn::robots
