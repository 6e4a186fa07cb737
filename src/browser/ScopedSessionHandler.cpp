/*
 * Keeps an event handler registered for one session of a connection for as long as the object
 * lives.
 */
#include "browser/ScopedSessionHandler.h"

#include <utility>

namespace quarn::browser {

ScopedSessionHandler::ScopedSessionHandler(std::shared_ptr<Connection> connection,
                                           std::string session_id, Connection::EventHandler handler)
    : connection_(std::move(connection)), session_id_(std::move(session_id)) {
  // The parameters were moved from, so the members are read here.
  connection_->set_session_handler(session_id_, std::move(handler));
}

ScopedSessionHandler::~ScopedSessionHandler() {
  connection_->remove_session_handler(session_id_);
}

}  // namespace quarn::browser
