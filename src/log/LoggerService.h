#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "log/LineSink.h"

namespace quarn {

// The relay for lines meant for the user. The window registers one callback at start-up;
// until then lines go to standard output as "Log: {message}". Each line carries its kind
// (log::LineKind), set by whoever writes it.
//
// The slot is written once, on the UI thread before any background thread exists, and only
// read afterwards, so it takes no lock. The callback must be safe to call from any thread.
class LoggerService {
 public:
  using Callback = log::LineSink;

  static LoggerService& get_instance();

  // Replaces the callback; an empty callback brings back standard output.
  void set_callback(Callback callback);
  void log(const std::string& message, log::LineKind kind = log::LineKind::Info) const;

  LoggerService(const LoggerService&) = delete;
  LoggerService& operator=(const LoggerService&) = delete;

 private:
  LoggerService() = default;

  Callback callback_;
};

}  // namespace quarn
