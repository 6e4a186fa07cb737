/*
 * Describes the server's settings as parsed from the command line, with defaults for what may be
 * left out, and the usage text that explains them.
 */
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devserver/DevService.h"

namespace quarn::devserver {

// quarn-devserver --port P --data DIR [--token T] [--collections FILE] [--max-body-bytes N]
struct DevServerArguments {
  // Repeats the default token and body cap as plain text, so a changed default has to be changed
  // here too.
  static constexpr const char* usage =
      "usage: quarn-devserver --port P --data DIR [--token T] [--collections FILE]\n"
      "                       [--max-body-bytes N]\n"
      "  --port P            port on 127.0.0.1; 0 picks a free one\n"
      "  --data DIR          folder for the CA certificate and the uploaded pages\n"
      "  --token T           the bearer token the API accepts (default: quarn-dev-token)\n"
      "  --collections FILE  JSON array of collection objects (default: sample collections)\n"
      "  --max-body-bytes N  larger request bodies are answered 413, on both ports\n"
      "                      (default: 75497472, 72 MiB, room for the largest page upload)\n";

  int port = 0;
  // Empty means not given, which parse refuses.
  std::filesystem::path data_directory;
  std::string token = "quarn-dev-token";
  std::optional<std::filesystem::path> collections_file;
  std::size_t max_body_bytes = kDefaultMaxRequestBytes;
  // When set, parse stopped early and the required values may be absent.
  bool help = false;

  // Throws DevServerError with a message for the user.
  static DevServerArguments parse(const std::vector<std::string>& arguments);
};

}  // namespace quarn::devserver
