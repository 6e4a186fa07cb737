#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn::portal {

// The access token in the URL on which the portal lands after a sign-in. The portal's contract
// is the pattern `.*access_token=([^&]+).*`, searched in the URL; this follows its semantics
// exactly, without a regex engine: the greedy `.*` picks the last `access_token=` followed by
// a character other than `&`, and the value runs to the next `&` or the end (a `#` does not end
// it). The value is taken unchanged, percent-escapes included.
class AccessToken {
 public:
  static constexpr std::string_view parameter = "access_token=";

  // The first capture group of the pattern, or nothing when the pattern does not match.
  static std::optional<std::string> find_in(std::string_view url);

  // Whether the URL names the parameter at all, with or without a value: the end of the wait.
  static bool mentioned_in(std::string_view url);
};

}  // namespace quarn::portal
