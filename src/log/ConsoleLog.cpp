#include "log/ConsoleLog.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "log/Secrets.h"

namespace quarn::log {
namespace {

// Read once, on the first record: the switch is for a whole run.
Level threshold() {
  static const Level level = ConsoleLog::threshold_for(std::getenv("QUARN_DEBUG"));
  return level;
}

// A floor a command may raise; QUARN_DEBUG's debug records are never hidden by it.
std::atomic<Level> hidden_below{Level::Debug};

std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

void write_all(std::string_view text) {
  const char* data = text.data();
  size_t left = text.size();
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

// Guarded by write_mutex.
struct StatusLine {
  std::string text;
  bool drawn = false;

  void clear() {
    if (drawn) write_all("\r\033[K");
    drawn = false;
  }
  void draw() {
    if (text.empty()) return;
    write_all("\r" + text);
    drawn = true;
  }
};

StatusLine& status_line() {
  static StatusLine line;
  return line;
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
  if (threshold() == Level::Debug) return true;
  return level >= threshold() && level >= hidden_below.load(std::memory_order_relaxed);
}

void ConsoleLog::hide_below(Level level) {
  hidden_below.store(level, std::memory_order_relaxed);
}

void ConsoleLog::set_status_line(std::string text) {
  std::lock_guard lock(write_mutex());
  StatusLine& line = status_line();
  line.clear();
  line.text = std::move(text);
  line.draw();
}

void ConsoleLog::write_around_status(const std::function<void()>& write) {
  std::lock_guard lock(write_mutex());
  status_line().clear();
  write();
  status_line().draw();
}

void ConsoleLog::write(Level level, std::string_view component, std::string_view message) {
  if (!enabled(level)) return;
  std::string record;
  record.reserve(component.size() + message.size() + 12);
  record.append(level_name(level)).append(":").append(component).append(":").append(message);
  record.push_back('\n');
  record = Secrets::scrub(std::move(record));

  std::lock_guard lock(write_mutex());
  status_line().clear();
  write_all(record);
  status_line().draw();
}

}  // namespace quarn::log
