#include "log/ConsoleLog.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace quarn::log {
namespace {

constexpr Level kThreshold = Level::Info;

std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warning:
      return "WARNING";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace

void ConsoleLog::configure() {
  // The form, threshold and destination are fixed; configuring only makes sure the
  // mutex exists before any background thread writes.
  (void)write_mutex();
}

bool ConsoleLog::enabled(Level level) {
  return level >= kThreshold;
}

void ConsoleLog::write(Level level, std::string_view component, std::string_view message) {
  if (!enabled(level)) return;
  std::string record;
  record.reserve(component.size() + message.size() + 12);
  record.append(level_name(level)).append(":").append(component).append(":").append(message);
  record.push_back('\n');

  std::lock_guard lock(write_mutex());
  const char* data = record.data();
  size_t left = record.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace quarn::log
