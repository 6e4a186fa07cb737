#pragma once

#include <string_view>

#include "robots/RobotsRules.h"

namespace quarn::robots {

// What a page says of itself to robots, in its <meta name="robots"> (or our product token's
// name) tags and its X-Robots-Tag headers. "none" is both noindex and nofollow; directives are
// read case-insensitively, whatever white space (line breaks too) surrounds them, and the rest
// ("noarchive", "max-snippet: 20") ignored.
struct PageDirectives {
  bool noindex = false;   // the page is not recorded, though its links are followed
  bool nofollow = false;  // its links are not followed

  // A meta tag's content: "noindex, nofollow".
  void add_meta(std::string_view content);
  // One X-Robots-Tag header value, or several joined by newlines as the browser reports them.
  // "otherbot: noindex" applies only to that robot, so it is ignored unless it names ours.
  void add_header(std::string_view value, std::string_view product_token = kProductToken);

  bool operator==(const PageDirectives&) const = default;
};

}  // namespace quarn::robots
