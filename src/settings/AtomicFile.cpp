/*
 * Saves text by filling a temporary sibling of the target and renaming it over the target. The
 * order write, fsync, close, rename matters: the name must not point to data that has yet to reach
 * the disk. A failure in one of these steps raises ConfigError through fail, and the catch block
 * removes the temporary file before passing the error on.
 */
#include "settings/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "settings/JobSettings.h"

namespace quarn::settings {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& reason) {
  throw ConfigError("Cannot write " + path.string() + ": " + reason);
}

// A file descriptor closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  // Sets fd_ to -1, so the destructor does nothing after an explicit close.
  int close() {
    int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void write_all(int fd, std::string_view text, const fs::path& path) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail(path, std::strerror(errno));
    // A write may take fewer bytes than asked: when 4 of 10 are taken, the next round sends the
    // other 6.
    text.remove_prefix(static_cast<size_t>(written));
  }
}

// The rename is on the disk only once the folder's entry is.
void sync_folder(const fs::path& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view text,
                           const std::function<void()>& before_rename) {
  // A bare file name has an empty parent, which could be neither created nor opened.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) fail(path, error.message());
  if (fs::is_directory(path)) fail(path, "it is a folder");

  // Staying in the target's folder keeps the rename within one file system. For "conf/a.json" the
  // pattern is "conf/.a.json.XXXXXX".
  std::string name = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  Descriptor fd(::mkstemp(pattern.data()));
  if (fd.get() < 0) fail(path, std::strerror(errno));
  const fs::path temporary(pattern.data());
  try {
    write_all(fd.get(), text, path);
    if (::fsync(fd.get()) != 0) fail(path, std::strerror(errno));
    if (fd.close() != 0) fail(path, std::strerror(errno));
    if (before_rename) before_rename();
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(path, std::strerror(errno));
  } catch (...) {
    fs::remove(temporary, error);
    throw;
  }
  sync_folder(folder);
}

}  // namespace quarn::settings
