#pragma once

#include <string>
#include <string_view>

namespace quarn::url {

// Lower-cases a host as text: every letter with a lower-case form, not only A-Z, so that
// "ÖBB.example" and "öbb.example" are one host (the C library's C.UTF-8 case tables). Bytes that
// are not valid UTF-8 stay as they are.
std::string lower_host(std::string_view host);

}  // namespace quarn::url
