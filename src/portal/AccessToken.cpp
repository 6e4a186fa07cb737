#include "portal/AccessToken.h"

namespace quarn::portal {

std::optional<std::string> AccessToken::find_in(std::string_view url) {
  // `.` does not match a line feed, so the leading `.*` cannot cross one: the search settles
  // on the first line that holds a usable occurrence, and on the last such occurrence in it.
  // The capture `[^&]+` may run on across line feeds.
  std::size_t line_start = 0;
  while (line_start <= url.size()) {
    std::size_t line_end = url.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = url.size();
    std::string_view line = url.substr(line_start, line_end - line_start);
    std::size_t at = line.rfind(parameter);
    while (at != std::string_view::npos) {
      std::size_t value_start = line_start + at + parameter.size();
      if (value_start < url.size() && url[value_start] != '&') {
        std::size_t value_end = url.find('&', value_start);
        if (value_end == std::string_view::npos) value_end = url.size();
        return std::string(url.substr(value_start, value_end - value_start));
      }
      at = at == 0 ? std::string_view::npos : line.rfind(parameter, at - 1);
    }
    line_start = line_end + 1;
  }
  return std::nullopt;
}

bool AccessToken::mentioned_in(std::string_view url) {
  return url.find(parameter) != std::string_view::npos;
}

}  // namespace quarn::portal
