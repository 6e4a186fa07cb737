#include "log/ConsoleLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace quarn::log {
namespace {

// Read once, on the first record: the switch is for a whole run.
Level threshold() {
  static const Level level = ConsoleLog::threshold_for(std::getenv("QUARN_DEBUG"));
  return level;
}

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
  // The form and destination are fixed, the threshold set by the environment; configuring
  // only makes sure both are settled before any background thread writes.
  (void)write_mutex();
  (void)threshold();
}

Level ConsoleLog::threshold_for(const char* debug_switch) {
  const std::string_view value = debug_switch ? debug_switch : "";
  return value.empty() || value == "0" ? Level::Info : Level::Debug;
}

bool ConsoleLog::enabled(Level level) {
  return level >= threshold();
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
