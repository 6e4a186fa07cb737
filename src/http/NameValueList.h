#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarn::http {

// Query parameters or header fields. A list, not a map: the order is sent as given and a name
// may repeat.
using NameValueList = std::vector<std::pair<std::string, std::string>>;

}  // namespace quarn::http
