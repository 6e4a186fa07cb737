#pragma once

#include <functional>
#include <string>
#include <utility>

#include "log/LoggerService.h"

namespace quarn::app {

// Sends the log relay's lines (the crawl engine's and the uploader's) to `line` while it lives;
// the relay's own behaviour comes back afterwards. A command holds one for its run.
class RelayScope {
 public:
  explicit RelayScope(log::LineSink line) {
    LoggerService::get_instance().set_callback(std::move(line));
  }
  ~RelayScope() { LoggerService::get_instance().set_callback({}); }
  RelayScope(const RelayScope&) = delete;
  RelayScope& operator=(const RelayScope&) = delete;
};

}  // namespace quarn::app
