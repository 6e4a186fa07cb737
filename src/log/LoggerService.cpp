#include "log/LoggerService.h"

#include <cstdio>

namespace quarn {

LoggerService& LoggerService::get_instance() {
  static LoggerService instance;
  return instance;
}

void LoggerService::set_callback(Callback callback) {
  callback_ = std::move(callback);
}

void LoggerService::log(const std::string& message, log::LineKind kind) const {
  if (callback_) {
    callback_(message, kind);
    return;
  }
  std::string line = "Log: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace quarn
