#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace quarn::settings {

// Replaces `path` with `text` so that a reader, a crash or a full disk never finds half a
// file: the text goes to a new file beside it, is flushed to the disk, and is renamed over the
// old one; the folder is created when missing. Raises ConfigError naming the file and the
// reason; the old file is then as it was and no temporary file is left.
// `before_rename` runs once the new text is on the disk (a seam for tests: throwing there is a
// save cut off before it took effect).
void write_file_atomically(const std::filesystem::path& path, std::string_view text,
                           const std::function<void()>& before_rename = {});

}  // namespace quarn::settings
