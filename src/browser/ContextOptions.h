#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace quarn::browser {

// What a page opened by a page of ours becomes.
enum class PopupPolicy {
  Close,  // closed at once: a crawl never looks at pop-ups
  Allow   // left running, unattached: a person signing in may need one
};

// What becomes of a server's request for credentials (a 401 or 407 with an authenticate header).
enum class AuthChallenges {
  Cancel,  // refused at once, so the answer itself arrives as the page: nobody is there to type
  Prompt   // the browser asks, as it would a person at their own window
};

// The fixed set of options every page of a context gets before its first navigation.
struct ContextOptions {
  std::string user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Safari/537.36";
  int viewport_width = 1920;
  int viewport_height = 1080;
  double device_scale_factor = 1;
  bool is_mobile = false;
  bool has_touch = false;
  std::string locale = "en-US";
  std::string timezone_id = "America/New_York";
  std::string color_scheme = "light";
  std::string reduced_motion = "no-preference";
  std::string forced_colors = "none";
  bool accept_downloads = false;
  bool java_script_enabled = true;
  bool bypass_csp = false;
  bool ignore_https_errors = false;
  PopupPolicy popups = PopupPolicy::Close;
  AuthChallenges auth_challenges = AuthChallenges::Cancel;
  // Off: the device, user agent, locale, time zone and media settings above are left as the
  // browser has them, as for a person's own window.
  bool emulation = true;

  // What a crawl may ask beyond the fixed set; nothing by default.
  // Resource types ("image", "media", "font", "stylesheet", as a crawl names them) whose
  // requests every page refuses, so that nothing waits for them. Documents are never refused.
  std::set<std::string> blocked_resource_types;
  // A network-idle wait ends at most this long after the load event, or after DOMContentLoaded
  // when no load event comes: a page that polls or holds one request open is taken as it stands.
  // None: it ends with the navigation's time-out.
  std::optional<std::chrono::milliseconds> idle_wait;
};

}  // namespace quarn::browser
