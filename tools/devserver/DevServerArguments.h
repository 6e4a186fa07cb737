#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarn::devserver {

// quarn-devserver --port P --data DIR [--token T] [--collections FILE]
struct DevServerArguments {
  static constexpr const char* usage =
      "usage: quarn-devserver --port P --data DIR [--token T] [--collections FILE]\n"
      "  --port P            port on 127.0.0.1; 0 picks a free one\n"
      "  --data DIR          folder for the CA certificate and the uploaded pages\n"
      "  --token T           the bearer token the API accepts (default: quarn-dev-token)\n"
      "  --collections FILE  JSON array of collection objects (default: sample collections)\n";

  int port = 0;
  std::filesystem::path data_directory;
  std::string token = "quarn-dev-token";
  std::optional<std::filesystem::path> collections_file;
  bool help = false;

  // Throws DevServerError with a message for the user.
  static DevServerArguments parse(const std::vector<std::string>& arguments);
};

}  // namespace quarn::devserver
