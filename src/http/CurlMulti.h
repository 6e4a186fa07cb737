#pragma once

#include <curl/curl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "http/CurlHandles.h"
#include "runtime/Awaitable.h"

namespace quarn::http {

class Transfer;

// One libcurl multi handle, and with it one connection pool, driven by a loop: curl tells
// which sockets to watch and when to wake it, and the loop's reactor and one timer do so.
//
// The watching is done with plain callbacks, never with tasks, so that cancelling every task
// of the loop (a Stop) leaves other transfers and their clean-up running. Callbacks hold only
// a weak reference, so the object may go away while some are still queued.
//
// Lives on its loop's thread and is touched only there.
class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
 public:
  static std::shared_ptr<CurlMulti> create(runtime::asio::any_io_executor executor);
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  // Starts driving `transfer`; when it ends, it is detached and its finished() completed.
  // Throws HttpError when curl refuses it.
  void attach(Transfer& transfer);
  // Stops driving `transfer` at once, wherever it is; nothing happens when it is not attached.
  void detach(Transfer& transfer);

  std::size_t attached_count() const { return attached_.size(); }

 private:
  struct SocketWatch;

  explicit CurlMulti(runtime::asio::any_io_executor executor);

  static int on_socket(CURL* easy, curl_socket_t socket, int what, void* self, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);

  void watch(curl_socket_t socket, int what);
  void forget(curl_socket_t socket);
  void arm(const std::shared_ptr<SocketWatch>& watch, curl_socket_t socket);
  void act(curl_socket_t socket, int events);
  void collect_finished();

  runtime::asio::any_io_executor executor_;
  MultiHandle multi_;
  runtime::asio::steady_timer timer_;
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets_;
  std::unordered_set<Transfer*> attached_;
  // Set while the multi handle is torn down: curl may still call back then.
  bool closing_ = false;
};

}  // namespace quarn::http
