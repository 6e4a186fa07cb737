#include "http/CurlMulti.h"

#include <boost/asio/posix/stream_descriptor.hpp>

#include "http/CurlGlobal.h"
#include "http/HttpError.h"
#include "http/Transfer.h"

namespace quarn::http {

namespace asio = runtime::asio;

// A socket that curl asked to have watched. The descriptor only borrows curl's socket: it is
// released, never closed, when curl stops asking.
struct CurlMulti::SocketWatch {
  explicit SocketWatch(asio::posix::stream_descriptor descriptor)
      : descriptor(std::move(descriptor)) {}

  asio::posix::stream_descriptor descriptor;
  int wanted = CURL_POLL_NONE;
  bool reading = false;
  bool writing = false;
  // Set once curl has let go of the socket; a wait that completes afterwards is stale, and its
  // descriptor number may already belong to a new socket.
  bool forgotten = false;
};

std::shared_ptr<CurlMulti> CurlMulti::create(asio::any_io_executor executor) {
  return std::shared_ptr<CurlMulti>(new CurlMulti(std::move(executor)));
}

CurlMulti::CurlMulti(asio::any_io_executor executor) : executor_(executor), timer_(executor) {
  CurlGlobal::ensure_initialised();
  multi_.reset(curl_multi_init());
  if (!multi_) throw HttpError("Cannot create an HTTP connection pool");
  curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
  curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, static_cast<void*>(this));
  curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
  curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, static_cast<void*>(this));
}

CurlMulti::~CurlMulti() {
  closing_ = true;
  // curl requires its easy handles gone before the multi handle.
  for (Transfer* transfer : attached_) curl_multi_remove_handle(multi_.get(), transfer->easy());
  attached_.clear();
  for (auto& [socket, watch] : sockets_) {
    watch->forgotten = true;
    watch->descriptor.release();
  }
  sockets_.clear();
  // Closes the pooled connections; the callbacks it may trigger see closing_.
  multi_.reset();
}

void CurlMulti::attach(Transfer& transfer) {
  CURLMcode code = curl_multi_add_handle(multi_.get(), transfer.easy());
  if (code != CURLM_OK) throw HttpError(curl_multi_strerror(code));
  attached_.insert(&transfer);
}

void CurlMulti::detach(Transfer& transfer) {
  if (attached_.erase(&transfer) == 0) return;
  curl_multi_remove_handle(multi_.get(), transfer.easy());
}

int CurlMulti::on_socket(CURL*, curl_socket_t socket, int what, void* self, void*) {
  auto* multi = static_cast<CurlMulti*>(self);
  if (multi->closing_) return 0;
  if (what == CURL_POLL_REMOVE) {
    multi->forget(socket);
  } else {
    multi->watch(socket, what);
  }
  return 0;
}

int CurlMulti::on_timer(CURLM*, long timeout_ms, void* self) {
  auto* multi = static_cast<CurlMulti*>(self);
  if (multi->closing_) return 0;
  if (timeout_ms < 0) {
    multi->timer_.cancel();
    return 0;
  }
  // curl must not be re-entered from its own callback: even a zero time-out waits for the
  // loop's next turn.
  multi->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  multi->timer_.async_wait([weak = multi->weak_from_this()](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self || ec) return;
    self->act(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what) {
  auto found = sockets_.find(socket);
  if (found == sockets_.end()) {
    boost::system::error_code ec;
    asio::posix::stream_descriptor descriptor(executor_);
    descriptor.assign(socket, ec);
    if (ec) return;  // curl's own time-out then ends the transfer
    auto watch = std::make_shared<SocketWatch>(std::move(descriptor));
    found = sockets_.emplace(socket, std::move(watch)).first;
  }
  found->second->wanted = what;
  arm(found->second, socket);
}

void CurlMulti::forget(curl_socket_t socket) {
  auto found = sockets_.find(socket);
  if (found == sockets_.end()) return;
  found->second->forgotten = true;
  // Cancels the pending waits (their handlers see `forgotten`) and leaves the socket open
  // for curl, which owns it.
  found->second->descriptor.release();
  sockets_.erase(found);
}

void CurlMulti::arm(const std::shared_ptr<SocketWatch>& watch, curl_socket_t socket) {
  using Descriptor = asio::posix::stream_descriptor;
  auto wait_for = [&](Descriptor::wait_type type, int poll_flag, int select_flag,
                      bool SocketWatch::*pending) {
    if (!(watch->wanted & poll_flag) || (*watch).*pending) return;
    (*watch).*pending = true;
    watch->descriptor.async_wait(type, [weak = weak_from_this(), watch, socket, poll_flag,
                                        select_flag, pending](const boost::system::error_code& ec) {
      (*watch).*pending = false;
      auto self = weak.lock();
      if (!self || watch->forgotten || ec == asio::error::operation_aborted) return;
      if (ec) {
        // Let curl find out what is wrong with the socket and end the transfer.
        self->act(socket, CURL_CSELECT_ERR);
        return;
      }
      if (!(watch->wanted & poll_flag)) return;
      self->act(socket, select_flag);
      // act() may have made curl forget the socket or change what it wants.
      if (!watch->forgotten) self->arm(watch, socket);
    });
  };
  wait_for(Descriptor::wait_read, CURL_POLL_IN, CURL_CSELECT_IN, &SocketWatch::reading);
  wait_for(Descriptor::wait_write, CURL_POLL_OUT, CURL_CSELECT_OUT, &SocketWatch::writing);
}

void CurlMulti::act(curl_socket_t socket, int events) {
  int running = 0;
  curl_multi_socket_action(multi_.get(), socket, events, &running);
  collect_finished();
}

void CurlMulti::collect_finished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message dies with the removal below: copy what it says first.
    CURL* easy = message->easy_handle;
    CURLcode code = message->data.result;
    void* owner = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
    auto* transfer = static_cast<Transfer*>(owner);
    detach(*transfer);
    // Only wakes the awaiting task at the loop's next turn: curl is not re-entered from here.
    transfer->finish(code);
  }
}

}  // namespace quarn::http
