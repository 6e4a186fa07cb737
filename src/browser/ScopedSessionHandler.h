#pragma once

#include <memory>
#include <string>

#include "browser/Connection.h"

namespace quarn::browser {

// A session's event handler, installed for as long as this object lives: it is removed on
// every way out of the scope that owns it, a cancellation included, so that the connection
// never keeps calling (and holding what it captured for) a reader that has gone.
class ScopedSessionHandler {
 public:
  ScopedSessionHandler(std::shared_ptr<Connection> connection, std::string session_id,
                       Connection::EventHandler handler);
  ~ScopedSessionHandler();
  ScopedSessionHandler(const ScopedSessionHandler&) = delete;
  ScopedSessionHandler& operator=(const ScopedSessionHandler&) = delete;

 private:
  std::shared_ptr<Connection> connection_;
  std::string session_id_;
};

}  // namespace quarn::browser
