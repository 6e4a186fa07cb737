#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/LocalServer.h"

namespace quarn::test_support {

// A finite site whose pages each take `delay` to serve, the start page /s/0 `start_delay`: page
// n (/s/n) links to pages n * branching + 1 to n * branching + branching, as far as they exist
// below `pages`. Counts the page requests being served at once, so a test can see how many
// pages a crawl loads in parallel. A slower start page leaves every worker time to open its
// browser page before the first links arrive, even on a loaded machine.
class SlowSite {
 public:
  SlowSite(int pages, int branching, std::chrono::milliseconds delay,
           std::chrono::milliseconds start_delay)
      : pages_(pages), branching_(branching), delay_(delay), start_delay_(start_delay) {
    server_.server().Get(R"(/s/(\d+))",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           long n = std::stol(req.matches[1]);
                           begin_request();
                           server_.hold_for(n == 0 ? start_delay_ : delay_);
                           end_request();
                           res.set_content(html(n), "text/html");
                         });
    server_.start();
  }

  std::string url(long page) const { return server_.url("/s/" + std::to_string(page)); }
  int pages() const { return pages_; }

  // The most page requests that were ever served at once.
  int most_in_flight() {
    std::lock_guard lock(mutex_);
    return most_in_flight_;
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // True once `count` requests have arrived; false when `timeout` passes first.
  bool wait_for_requests(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_ >= count; });
  }

 private:
  std::string html(long n) const {
    std::string body =
        "<html><head><title>Slow " + std::to_string(n) + "</title></head><body><div id='content'>";
    for (long child = n * branching_ + 1; child <= n * branching_ + branching_; ++child)
      if (child < pages_) body += "<a href='/s/" + std::to_string(child) + "'>next</a>";
    return body + "</div></body></html>";
  }

  void begin_request() {
    {
      std::lock_guard lock(mutex_);
      ++requests_;
      most_in_flight_ = std::max(most_in_flight_, ++in_flight_);
    }
    arrived_.notify_all();
  }
  void end_request() {
    std::lock_guard lock(mutex_);
    --in_flight_;
  }

  int pages_;
  int branching_;
  std::chrono::milliseconds delay_;
  std::chrono::milliseconds start_delay_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  int in_flight_ = 0;
  int most_in_flight_ = 0;
  int requests_ = 0;
  // Last, so that it stops serving before the counters go.
  LocalServer server_;
};

}  // namespace quarn::test_support
