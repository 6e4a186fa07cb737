#pragma once

#include <string>
#include <string_view>

namespace quarn::portal {

// Why the portal's sign-in page could not be opened, in words a person can act on, for the
// line written before the fixed error: "Cannot reach the Quarn portal at portal.example.com:
// the name does not resolve". `detail` is the failure's own text (a browser error naming
// Chromium's net::ERR_ code, say); `timed_out` says the page did not load in time.
std::string sign_in_failure_line(std::string_view home_url, std::string_view detail,
                                 bool timed_out);

}  // namespace quarn::portal
