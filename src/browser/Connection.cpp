/*
 * Carries DevTools commands out through one pipe and replies and events in through another. A
 * command gets a number, is queued as NUL-ended JSON and is noted in pending_; the reader splits
 * the incoming bytes at each NUL, parses a message and matches it to pending_ by that number, or
 * passes it to a session's or the browser's handler. Handlers run inside the read callback and may
 * call back into this object, so handlers and iterators are copied or let go before such calls.
 * Once closed_ is set, callbacks still on their way return at once.
 */
#include "browser/Connection.h"

#include <algorithm>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstdlib>

#include "browser/MessageRepair.h"
#include "browser/TraceScrub.h"
#include "log/ConsoleLog.h"
#include "runtime/Errors.h"

namespace quarn::browser {

namespace asio = boost::asio;

namespace {

// A traced message: one line on standard error, below a command's progress display.
void write_trace(const std::string& line) {
  log::ConsoleLog::write_around_status([&line] { std::fprintf(stderr, "%s\n", line.c_str()); });
}

}  // namespace

Connection::Connection(asio::any_io_executor executor, int command_fd, int message_fd)
    : command_pipe_(executor, command_fd),
      message_pipe_(executor, message_fd),
      // A developer's switch: every message on standard error, credentials masked.
      trace_(std::getenv("QUARN_CDP_TRACE") != nullptr) {}

// Releases the descriptors without failing commands or calling handlers, which is close's work. A
// running read or write holds a shared_ptr to the connection, so this cannot run while one is
// outstanding.
Connection::~Connection() {
  boost::system::error_code ignored;
  command_pipe_.close(ignored);
  message_pipe_.close(ignored);
}

// The object must already be owned by a shared_ptr, since read_next calls shared_from_this. Call
// it once: a second read would share chunk_ with the first.
void Connection::start() {
  read_next();
}

// Returns the number the reply will carry; the caller records it in pending_ if it wants that
// reply. Callers check closed_ first.
int64_t Connection::write_command(const std::string& method, json params,
                                  const std::string& session_id) {
  int64_t id = next_id_++;
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session_id.empty()) message["sessionId"] = session_id;
  // With the replace handler, invalid UTF-8 in a parameter becomes U+FFFD instead of making dump
  // throw. dump also escapes control characters, so the NUL added below is the only one in the
  // text.
  std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  if (trace_) write_trace("CDP >> " + trace_text(message));
  text.push_back('\0');
  write_queue_.push_back(std::move(text));
  // One write runs at a time; while it does, its completion picks up what was queued here, which
  // keeps commands whole and in order.
  if (!writing_) write_next();
  return id;
}

void Connection::write_next() {
  if (write_queue_.empty() || closed_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  // The buffer points into the queue's front string, so that string stays queued until the write
  // completes. Adding to the back of a deque does not move it.
  asio::async_write(command_pipe_, asio::buffer(write_queue_.front()),
                    [self = shared_from_this()](boost::system::error_code ec, size_t) {
                      // close has emptied the queue by then, so pop_front must not be reached.
                      if (self->closed_) return;
                      if (ec) {
                        self->close("Browser closed the DevTools pipe (" + ec.message() + ")");
                        return;
                      }
                      self->write_queue_.pop_front();
                      self->write_next();
                    });
}

runtime::Awaitable<json> Connection::send_command(std::string method, json params,
                                                  std::string session_id, Deadline deadline) {
  if (closed_) throw BrowserError(BrowserError::Kind::BrowserGone, close_reason_);
  auto reply = std::make_shared<runtime::Future<json>>();
  int64_t id = write_command(method, std::move(params), session_id);
  // Registering after the write is early enough: Asio does not run completion handlers inside the
  // call that starts an operation, so no reply can be read before this line.
  pending_[id] = Pending{method, session_id, reply, nullptr};
  bool timed_out = false;
  try {
    json result = co_await reply->take(deadline);
    pending_.erase(id);
    co_return result;
  } catch (const runtime::Timeout&) {
    // Only the waiting ends here. The browser is not told, and a reply that comes later finds no
    // entry in pending_ and is ignored.
    timed_out = true;
  } catch (...) {
    // Cancelled, or failed by the reader: the reply is no longer awaited.
    pending_.erase(id);
    throw;
  }
  pending_.erase(id);
  if (timed_out) throw BrowserError(BrowserError::Kind::Timeout, "Timed out waiting for " + method);
  co_return json();
}

void Connection::send_and_forget(std::string method, json params, std::string session_id) {
  if (closed_) return;
  write_command(method, std::move(params), session_id);
}

void Connection::set_session_handler(const std::string& session_id, EventHandler handler) {
  // A session has one handler; setting another replaces it.
  session_handlers_[session_id] = std::move(handler);
}

void Connection::remove_session_handler(const std::string& session_id) {
  session_handlers_.erase(session_id);
}

void Connection::set_browser_handler(EventHandler handler) {
  browser_handler_ = std::move(handler);
}

void Connection::read_next() {
  message_pipe_.async_read_some(
      asio::buffer(chunk_), [self = shared_from_this()](boost::system::error_code ec, size_t n) {
        // Closing the pipe completes the outstanding read with an error, which must not be taken
        // for a new failure.
        if (self->closed_) return;
        if (ec) {
          self->close(ec == asio::error::eof ? "Browser closed the DevTools pipe"
                                             : "Browser connection failed: " + ec.message());
          return;
        }
        self->on_bytes(n);
        // The next read overwrites chunk_, so it starts only after on_bytes has copied the bytes
        // out. A handler may have closed the connection meanwhile.
        if (!self->closed_) self->read_next();
      });
}

// Bytes before scan_from_ are known to hold no NUL, so a long message arriving in pieces is not
// searched again from its beginning. Example: "ab" is kept with scan_from_ 2 and "c", NUL, "d"
// arrive; the NUL is found at 3, "abc" is dispatched, start becomes 4, and "d" remains with
// scan_from_ 1.
void Connection::on_bytes(size_t count) {
  read_buffer_.append(chunk_.data(), count);
  size_t start = 0;
  while (true) {
    size_t end = read_buffer_.find('\0', scan_from_);
    if (end == std::string::npos) break;
    // Read in place: a page's HTML may make a message of many megabytes.
    std::string_view message(read_buffer_.data() + start, end - start);
    start = end + 1;
    scan_from_ = start;
    dispatch(message);
    if (closed_) return;
  }
  // Erased once after the loop, not per message, so that many small messages in one chunk do not
  // each shift the rest of the buffer.
  read_buffer_.erase(0, start);
  scan_from_ = read_buffer_.size();
  // One huge message must not keep its room for the rest of the browser's life.
  if (read_buffer_.capacity() > kKeptBufferBytes && read_buffer_.size() < kKeptBufferBytes)
    read_buffer_.shrink_to_fit();
  // What is left here is a single unfinished message, so the limit applies to that message and not
  // to the sum of several.
  if (read_buffer_.size() > kMaxMessageBytes) {
    close("DevTools message larger than 256 MiB refused");
  }
}

void Connection::send_then(std::string method, json params, std::string session_id,
                           ResultHandler on_result) {
  if (closed_) return;
  int64_t id = write_command(method, std::move(params), session_id);
  // A null `reply` marks the entry as a callback; deliver_reply, drop_unreadable and fail_pending
  // all tell the two kinds apart by it.
  pending_[id] = Pending{std::move(method), std::move(session_id), nullptr, std::move(on_result)};
}

void Connection::dispatch(std::string_view text) {
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Only a message that fails to parse pays for the repair pass.
  if (message.is_discarded())
    message = json::parse(replace_lone_surrogates(text), nullptr, /*allow_exceptions=*/false);
  // Traced once repaired, so that the field rules see every message that can be read, and
  // masked before it is cut short, so that no cut leaves part of a credential behind.
  if (trace_) {
    std::string traced =
        message.is_discarded() ? scrub_trace_string(std::string(text)) : trace_text(message);
    write_trace("CDP << " + traced.substr(0, 400));
  }
  if (message.is_discarded() || !message.is_object()) {
    drop_unreadable(text);
    return;
  }
  // A message with an integer id is a reply; anything else is treated as an event.
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    deliver_reply(id->get<int64_t>(), message);
  } else {
    deliver_event(message);
  }
}

void Connection::deliver_reply(int64_t id, json& message) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // nobody waits any more
  if (!it->second.reply) {
    // The callback is moved out and its entry erased before it runs, because it may send commands,
    // and inserting into pending_ can invalidate the iterator.
    ResultHandler on_result = std::move(it->second.on_result);
    pending_.erase(it);
    if (auto result = message.find("result"); result != message.end() && on_result)
      on_result(*result);
    return;
  }
  // An awaited entry is left in the map; send_command erases it when it resumes.
  auto& reply = it->second.reply;
  if (auto error = message.find("error"); error != message.end()) {
    std::string text_of_error = error->value("message", std::string("unknown error"));
    if (auto data = error->find("data"); data != error->end() && data->is_string())
      text_of_error += " (" + data->get<std::string>() + ")";
    reply->set_exception(std::make_exception_ptr(
        BrowserError(BrowserError::Kind::Protocol,
                     "Protocol error (" + it->second.method + "): " + text_of_error)));
  } else if (auto result = message.find("result"); result != message.end()) {
    reply->set_value(std::move(*result));
  } else {
    reply->set_value(json::object());
  }
}

void Connection::deliver_event(const json& message) {
  std::string method = message.value("method", std::string());
  const json& params = message.contains("params") ? message["params"] : json::object();
  std::string session_id = message.value("sessionId", std::string());

  // The event's parameters name the session that ended, while its own sessionId, if present, names
  // the session reporting it. The ended session is dealt with first, then the event goes on below
  // to the reporting session or the browser handler.
  if (method == "Target.detachedFromTarget") {
    fail_session(params.value("sessionId", std::string()),
                 "Target page, context or browser has been closed");
  }
  if (!session_id.empty()) {
    auto it = session_handlers_.find(session_id);
    if (it != session_handlers_.end()) {
      auto handler = it->second;  // the handler may remove itself
      handler(method, params);
    }
    // An event of a session without a handler is dropped, not offered to the browser handler.
    return;
  }
  if (browser_handler_) {
    auto handler = browser_handler_;
    handler(method, params);
  }
}

void Connection::drop_unreadable(std::string_view text) {
  // What one page put into a message must not end the connection all the other pages use:
  // the command it answers fails, or, with nobody to tell, the message is skipped.
  if (auto id = reply_id_of(text)) {
    auto it = pending_.find(*id);
    if (it != pending_.end() && !it->second.reply) {
      // A callback entry is dropped unrun, just as for an error reply.
      pending_.erase(it);
    } else if (it != pending_.end()) {
      it->second.reply->set_exception(std::make_exception_ptr(BrowserError(
          BrowserError::Kind::Protocol,
          "Browser sent a malformed DevTools message in reply to " + it->second.method)));
    }
    return;
  }
  log::scraper_log.warning("Skipped a malformed DevTools message from the browser (" +
                           std::to_string(text.size()) + " bytes)");
}

void Connection::fail_commands(const std::string& session_id, const BrowserError& error) {
  // Browser-wide commands are stored with an empty session id, so an empty argument would
  // otherwise fail all of those.
  if (session_id.empty()) return;
  fail_pending([&session_id](const Pending& pending) { return pending.session_id == session_id; },
               error);
}

void Connection::fail_pending(const std::function<bool(const Pending&)>& matches,
                              const BrowserError& error) {
  for (auto& [id, pending] : pending_) {
    if (pending.reply && matches(pending))
      pending.reply->set_exception(std::make_exception_ptr(error));
  }
  // Only callback entries are erased; awaited ones stay for send_command, which still has to
  // resume with the error.
  std::erase_if(pending_, [&matches](const auto& entry) {
    return !entry.second.reply && matches(entry.second);
  });
}

void Connection::fail_session(const std::string& session_id, const std::string& reason) {
  if (session_id.empty()) return;
  fail_commands(session_id, BrowserError(BrowserError::Kind::TargetClosed, reason));
  auto it = session_handlers_.find(session_id);
  if (it != session_handlers_.end()) {
    auto handler = it->second;
    // The session's own handler gets the event under its own id, since the browser's message may
    // have been addressed to another session. The handler stays registered until someone removes
    // it.
    handler("Target.detachedFromTarget", json{{"sessionId", session_id}});
  }
}

void Connection::close(const std::string& reason) {
  if (closed_) return;
  // Set before anything else, so that a handler calling close again returns at once and one
  // sending a command gets BrowserGone with the reason stored below.
  closed_ = true;
  close_reason_ = reason;
  boost::system::error_code ignored;
  command_pipe_.close(ignored);
  message_pipe_.close(ignored);
  // Cleared after the pipe is closed, because a write in progress refers to the front string.
  write_queue_.clear();
  fail_pending([](const Pending&) { return true; },
               BrowserError(BrowserError::Kind::BrowserGone, reason));
  // Iterates over a copy, since handlers may add or remove session handlers as they learn of the
  // end.
  auto handlers = session_handlers_;
  for (auto& [session, handler] : handlers) handler(kConnectionClosedEvent, json::object());
  if (browser_handler_) {
    auto handler = browser_handler_;
    handler(kConnectionClosedEvent, json::object());
  }
}

}  // namespace quarn::browser
