/*
 * Turns lookup failures into fallbacks instead of errors: path() gathers the process's state, and
 * resolve() decides from its arguments and the file system.
 */
#include "http/CaBundle.h"

#include <cstdlib>
#include <system_error>

namespace quarn::http {

std::string CaBundle::path() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // A failed link read becomes an empty directory, which makes resolve() skip the shipped bundle.
  return resolve(std::getenv(environment_variable),
                 error ? std::filesystem::path() : executable.parent_path());
}

std::string CaBundle::resolve(const char* environment_value,
                              const std::filesystem::path& executable_directory) {
  if (environment_value != nullptr && *environment_value != '\0') return environment_value;
  if (!executable_directory.empty()) {
    std::filesystem::path shipped = executable_directory / file_name;
    std::error_code error;
    // With the error_code overload, a failed check yields false instead of throwing.
    if (std::filesystem::is_regular_file(shipped, error)) return shipped.string();
  }
  return system_bundle;
}

}  // namespace quarn::http
