#include "settings/ProgramDirectory.h"

#include <system_error>

// The trees of the build that compiles this file; a program run from inside its build tree is
// a developer's build, anywhere else an installed one.
#ifndef QUARN_SOURCE_DIR
#define QUARN_SOURCE_DIR ""
#endif
#ifndef QUARN_BINARY_DIR
#define QUARN_BINARY_DIR ""
#endif

namespace quarn::settings {

namespace fs = std::filesystem;

namespace {

// Compared by whole path components, so that build-other/ does not count as inside build/.
bool is_at_or_within(const fs::path& path, const fs::path& dir) {
  if (dir.empty()) return false;
  auto relative = path.lexically_normal().lexically_relative(dir.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

ProgramDirectory::ProgramDirectory(fs::path executable_directory, fs::path build_tree,
                                   fs::path source_tree)
    : path_(std::move(executable_directory)),
      source_tree_(std::move(source_tree)),
      packaged_(!is_at_or_within(path_, build_tree)) {}

ProgramDirectory ProgramDirectory::current() {
  std::error_code ec;
  fs::path executable = fs::canonical("/proc/self/exe", ec);
  fs::path directory = ec ? fs::current_path() : executable.parent_path();
  return ProgramDirectory(directory, QUARN_BINARY_DIR, QUARN_SOURCE_DIR);
}

fs::path ProgramDirectory::config_file() const {
  return (packaged_ ? path_ : source_tree_) / "config.json";
}

}  // namespace quarn::settings
