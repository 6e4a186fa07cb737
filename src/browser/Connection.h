#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "browser/BrowserError.h"
#include "runtime/Awaitable.h"
#include "runtime/Future.h"

namespace quarn::browser {

using json = nlohmann::json;
using Deadline = std::chrono::steady_clock::time_point;

// The DevTools Protocol over a pair of pipes: JSON messages, each ended by a NUL byte.
//
// Reading and writing run as plain Asio callbacks, not as tasks, so that cancelling every task
// of the loop (a Stop) leaves the connection working for the clean-up that follows.
// All members are used from the loop's thread only.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using EventHandler = std::function<void(const std::string& method, const json& params)>;

  // Larger messages are refused: the connection fails rather than allocating.
  static constexpr size_t kMaxMessageBytes = 256u * 1024 * 1024;
  static constexpr std::chrono::seconds kDefaultCommandTimeout{30};
  // Room the read buffer keeps between messages; a larger message's room is given back.
  static constexpr size_t kKeptBufferBytes = 1024 * 1024;

  Connection(boost::asio::any_io_executor executor, int command_fd, int message_fd);
  ~Connection();

  void start();

  // Sends a command and waits for its reply. Protocol errors, the deadline (30 seconds
  // unless given), a detached session and a closed connection all raise BrowserError.
  // (Not itself a coroutine: GCC 12 mishandles default arguments of coroutines.)
  runtime::Awaitable<json> send(std::string method, json params = json::object(),
                                std::string session_id = {},
                                std::optional<Deadline> deadline = {}) {
    return send_command(
        std::move(method), std::move(params), std::move(session_id),
        deadline.value_or(std::chrono::steady_clock::now() + kDefaultCommandTimeout));
  }
  // Sends a command whose reply nobody waits for (answers to dialogs, closes from destructors).
  void send_and_forget(std::string method, json params = json::object(),
                       std::string session_id = {});
  // Sends a command and hands its result to `on_result` as the reply is read, in order with
  // the events around it (a coroutine awaiting `send` resumes later, after events that may
  // have followed the reply). An error reply, a detached session or a closed connection
  // drops the callback unrun.
  using ResultHandler = std::function<void(const json& result)>;
  void send_then(std::string method, json params, std::string session_id, ResultHandler on_result);

  // Events of one session, and events of the browser itself (no session).
  void set_session_handler(const std::string& session_id, EventHandler handler);
  void remove_session_handler(const std::string& session_id);
  void set_browser_handler(EventHandler handler);

  bool closed() const { return closed_; }
  const std::string& close_reason() const { return close_reason_; }
  // Fails every command still waiting for a reply on `session_id` with `error` (a crashed tab
  // never answers them).
  void fail_commands(const std::string& session_id, const BrowserError& error);
  // Closes both pipes; every pending command fails with BrowserGone.
  void close(const std::string& reason);

  // The synthetic event every handler receives when the connection ends.
  static constexpr const char* kConnectionClosedEvent = "Connection.closed";

 private:
  // A command waits either as a coroutine (`reply`) or as a callback (`on_result`).
  struct Pending {
    std::string method;
    std::string session_id;
    std::shared_ptr<runtime::Future<json>> reply;
    ResultHandler on_result;
  };

  // Fails the awaited commands that `matches` and drops the callbacks among them.
  void fail_pending(const std::function<bool(const Pending&)>& matches, const BrowserError& error);

  runtime::Awaitable<json> send_command(std::string method, json params, std::string session_id,
                                        Deadline deadline);
  int64_t write_command(const std::string& method, json params, const std::string& session_id);
  void write_next();
  void read_next();
  void on_bytes(size_t count);
  void dispatch(std::string_view text);
  // Hands a command's reply to whoever waits for it (a coroutine or a callback).
  void deliver_reply(int64_t id, json& message);
  // Hands an event to its session's handler, or to the browser's.
  void deliver_event(const json& message);
  void drop_unreadable(std::string_view text);
  void fail_session(const std::string& session_id, const std::string& reason);

  boost::asio::posix::stream_descriptor command_pipe_;
  boost::asio::posix::stream_descriptor message_pipe_;
  std::deque<std::string> write_queue_;
  bool writing_ = false;
  std::string read_buffer_;
  size_t scan_from_ = 0;
  std::array<char, 64 * 1024> chunk_{};

  int64_t next_id_ = 1;
  std::unordered_map<int64_t, Pending> pending_;
  std::unordered_map<std::string, EventHandler> session_handlers_;
  EventHandler browser_handler_;
  bool closed_ = false;
  std::string close_reason_;
  bool trace_ = false;
};

}  // namespace quarn::browser
