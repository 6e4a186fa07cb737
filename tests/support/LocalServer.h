#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace quarn::test_support {

// An HTTP server on 127.0.0.1 and a free port, serving from its own thread for the life of
// the object. Routes are added before start().
class LocalServer {
 public:
  LocalServer() = default;
  ~LocalServer() { stop(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return server_; }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server on 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void stop() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Handlers that must hang use this to end promptly when the server stops.
  void hold_for(std::chrono::milliseconds duration) const {
    auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Counts every request by its path from here on, whatever route answers it (the server's
  // pre-routing hook, which then lets routing go on); read with requests_for().
  void count_requests() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(counts_mutex_);
      ++counts_[req.path];
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  int requests_for(const std::string& path) const {
    std::lock_guard lock(counts_mutex_);
    auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second;
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  mutable std::mutex counts_mutex_;
  std::map<std::string, int> counts_;
};

}  // namespace quarn::test_support
