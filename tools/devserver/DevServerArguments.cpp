/*
 * Turns the command line into a DevServerArguments, walking over name and value pairs and throwing
 * DevServerError at the first one it cannot accept. The required options are checked once the walk
 * is over.
 */
#include "devserver/DevServerArguments.h"

#include <charconv>

#include "devserver/DevServerError.h"

namespace quarn::devserver {

DevServerArguments DevServerArguments::parse(const std::vector<std::string>& arguments) {
  DevServerArguments parsed;
  bool have_port = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--help" || name == "-h") {
      // Returns before the required options are checked, so a caller has to look at help before
      // using the other fields.
      parsed.help = true;
      return parsed;
    }
    if (name != "--port" && name != "--data" && name != "--token" && name != "--collections" &&
        name != "--max-body-bytes")
      throw DevServerError("unknown argument " + name);
    if (i + 1 >= arguments.size()) throw DevServerError(name + " needs a value");
    // Takes the next argument whatever it looks like: in "--data --port", the folder is named
    // "--port".
    const std::string& value = arguments[++i];
    if (name == "--port") {
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed.port);
      // The number must use up the whole text, so "80x" is refused although 80 was parsed.
      if (error != std::errc() || end != value.data() + value.size() || parsed.port < 0 ||
          parsed.port > 65535)
        throw DevServerError("--port must be a number from 0 to 65535");
      // Port 0 is both valid and the default, so the value alone cannot show that the option was
      // given.
      have_port = true;
    } else if (name == "--data") {
      parsed.data_directory = value;
    } else if (name == "--token") {
      if (value.empty() || value.find_first_of("\r\n &") != std::string::npos)
        throw DevServerError("--token must be non-empty, without blanks, line breaks or '&'");
      parsed.token = value;
    } else if (name == "--max-body-bytes") {
      auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), parsed.max_body_bytes);
      if (error != std::errc() || end != value.data() + value.size() || parsed.max_body_bytes == 0)
        throw DevServerError("--max-body-bytes must be a whole number above 0");
    } else {
      parsed.collections_file = value;
    }
  }
  if (!have_port) throw DevServerError("--port is required");
  if (parsed.data_directory.empty()) throw DevServerError("--data is required");
  return parsed;
}

}  // namespace quarn::devserver
