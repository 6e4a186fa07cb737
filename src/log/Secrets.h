#pragma once

#include <string>
#include <string_view>

namespace quarn::log {

// Texts that must never reach a console line, such as the access token once a sign-in or the
// environment has given it. Process-wide and safe from any thread; a secret stays known until
// the process ends, since a line written later may still echo it.
class Secrets {
 public:
  static constexpr std::string_view mask = "[token]";

  // Remembers `secret`; an empty text is ignored.
  static void add(const std::string& secret);
  // `text` with every known secret replaced by the mask.
  static std::string scrub(std::string text);
};

}  // namespace quarn::log
