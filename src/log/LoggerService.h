#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "log/LineSink.h"

namespace quarn {

// The relay for lines meant for the user. The window registers one callback at start-up;
// until then lines go to standard output as "Log: {message}". Each line carries its kind
// (log::LineKind), set by whoever writes it.
//
// The window sets the slot once at start-up, but a terminal command sets it for its run and
// empties it afterwards, and tests swap it while a job thread may still write: the slot is
// guarded, and a line is handed to the callback outside the guard, so a callback may itself
// log or replace the slot. The callback must be safe to call from any thread.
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

  mutable std::mutex mutex_;
  // Shared so that a line being delivered keeps its callback alive when the slot is replaced.
  std::shared_ptr<const Callback> callback_;
};

}  // namespace quarn
