/*
 * Hands each user line to the callback in the slot, or writes it to standard output while the slot
 * is empty.
 */
#include "log/LoggerService.h"

#include <cstdio>

namespace quarn {

LoggerService& LoggerService::get_instance() {
  static LoggerService instance;
  return instance;
}

void LoggerService::set_callback(Callback callback) {
  std::shared_ptr<const Callback> next;
  if (callback) next = std::make_shared<const Callback>(std::move(callback));
  std::lock_guard lock(mutex_);
  callback_ = std::move(next);
}

void LoggerService::log(const std::string& message, log::LineKind kind) const {
  std::shared_ptr<const Callback> callback;
  {
    std::lock_guard lock(mutex_);
    callback = callback_;
  }
  if (callback) {
    (*callback)(message, kind);
    return;
  }
  // Built whole so that one write carries it; the flush shows it at once even when the output is a
  // pipe.
  std::string line = "Log: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace quarn
