#pragma once

#include <filesystem>

namespace quarn::settings {

// Where the running program keeps its own files. An installed (packaged) program is told apart
// by where its executable lies: outside the build tree it was compiled in. It then keeps
// config.json and its browsers/ folder in the directory of its executable; a build run from
// its build tree reads the source tree's config.json and has no folder of browsers of its own.
class ProgramDirectory {
 public:
  // `executable_directory` judged against the build tree and source tree of the build that
  // made it (either may be empty: no tree known).
  ProgramDirectory(std::filesystem::path executable_directory, std::filesystem::path build_tree,
                   std::filesystem::path source_tree);

  // The running program's: its executable as the kernel knows it (symbolic links resolved,
  // so a launcher link elsewhere on the PATH changes nothing), else the working directory.
  static ProgramDirectory current();

  bool packaged() const { return packaged_; }
  const std::filesystem::path& path() const { return path_; }

  // The defaults file: in this directory when packaged, else at the top of the source tree.
  std::filesystem::path config_file() const;
  // The Chromium builds a packaged program carries.
  std::filesystem::path browsers() const { return path_ / "browsers"; }

 private:
  std::filesystem::path path_;
  std::filesystem::path source_tree_;
  bool packaged_;
};

}  // namespace quarn::settings
