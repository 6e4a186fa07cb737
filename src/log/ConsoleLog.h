#pragma once

#include <string_view>

namespace quarn::log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// The process-wide technical log on standard error: "LEVEL:component:message".
// Records below INFO are dropped. Each record is written with a single call under a
// mutex, so records from different threads never interleave.
class ConsoleLog {
 public:
  // Configures the log on the first call; later calls find it configured and change nothing.
  static void configure();

  static bool enabled(Level level);
  static void write(Level level, std::string_view component, std::string_view message);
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
  bool debug_enabled() const { return ConsoleLog::enabled(Level::Debug); }

 private:
  std::string_view component_;
};

inline constexpr Logger scraper_log{"crawler.scraper"};
inline constexpr Logger startup_log{"crawler.startup"};

}  // namespace quarn::log
