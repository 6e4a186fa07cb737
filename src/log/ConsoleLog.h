#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quarn::log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// The process-wide technical log on standard error: "LEVEL:component:message".
// Records below INFO are dropped, unless the environment variable QUARN_DEBUG is set (to
// anything but "" or "0") when the first record is written: then DEBUG records show too.
// Each record is written with a single call under a mutex, so records from different threads
// never interleave; a status line, when one is set, is cleared and redrawn under the same mutex.
class ConsoleLog {
 public:
  // Configures the log on the first call; later calls find it configured and change nothing.
  static void configure();

  static bool enabled(Level level);
  // The threshold a value of QUARN_DEBUG selects (null: the variable is not set).
  static Level threshold_for(const char* debug_switch);
  static void write(Level level, std::string_view component, std::string_view message);

  // Hides records below `level` from now on, unless QUARN_DEBUG asked for every record: for a
  // command whose own lines already say what the hidden records would repeat.
  static void hide_below(Level level);

  // One status line (a command's progress on a terminal) kept below everything else on
  // standard error: each record clears it first and draws it again after, so the two never
  // share a line. Empty text takes it away.
  static void set_status_line(std::string text);
  // Runs `write`, which writes and flushes lines of the caller's own to the same terminal,
  // with the status line cleared, under the lock every record takes. `write` must not log.
  static void write_around_status(const std::function<void()>& write);
};

// A named logger, as each subsystem holds one for its component name.
class Logger {
 public:
  explicit constexpr Logger(std::string_view component) : component_(component) {}

  void debug(std::string_view message) const {
    ConsoleLog::write(Level::Debug, component_, message);
  }
  void info(std::string_view message) const { ConsoleLog::write(Level::Info, component_, message); }
  void warning(std::string_view message) const {
    ConsoleLog::write(Level::Warning, component_, message);
  }
  void error(std::string_view message) const {
    ConsoleLog::write(Level::Error, component_, message);
  }
  // For a message that costs something to build: `make` runs only when DEBUG records show.
  template <typename MakeMessage>
  void debug_with(MakeMessage&& make) const {
    if (debug_enabled()) debug(make());
  }
  bool debug_enabled() const { return ConsoleLog::enabled(Level::Debug); }

 private:
  std::string_view component_;
};

inline constexpr Logger scraper_log{"crawler.scraper"};
inline constexpr Logger startup_log{"crawler.startup"};

}  // namespace quarn::log
