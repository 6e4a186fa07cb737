#pragma once

#include <filesystem>
#include <string>

namespace quarn::http {

// Finds the CA certificates that TLS servers are verified against. The program ships its own
// bundle beside the executable so that verification does not depend on the host's trust store;
// an environment variable points elsewhere for private CAs.
class CaBundle {
 public:
  static constexpr const char* environment_variable = "QUARN_CA_BUNDLE";
  static constexpr const char* file_name = "ca-bundle.crt";
  static constexpr const char* system_bundle = "/etc/ssl/certs/ca-certificates.crt";

  // The bundle for this process: resolve() with the environment and the running executable's
  // directory.
  static std::string path();

  // In order: `environment_value` when given and not empty; else `file_name` in
  // `executable_directory` when that file exists; else the system bundle.
  static std::string resolve(const char* environment_value,
                             const std::filesystem::path& executable_directory);
};

}  // namespace quarn::http
