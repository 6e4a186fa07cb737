/*
 * Plays the portal's listing service and records what a portal thread delivers.
 * FakeCollectionService answers from its server's handler, a Gate can hold that answer while the
 * test acts, and the thread being tested reports through the callbacks of Deliveries. Since these
 * run on different threads, the lists are locked and the gate's flags are atomic. Tests read the
 * fields of Deliveries directly, so they have to join the thread first.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "portal/CollectionEntry.h"
#include "portal/ListingOptions.h"
#include "support/LocalTlsServer.h"

namespace quarn::portal::testing {

using json = nlohmann::json;

struct PageReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// The service's listing API over HTTPS, answering each page as the test says and recording
// every request target and Authorization header as received.
class FakeCollectionService {
 public:
  using Responder = std::function<PageReply(int page)>;

  // The handler keeps this; the mutex member rules out copying and moving, so that pointer stays
  // valid.
  explicit FakeCollectionService(Responder responder) : responder_(std::move(responder)) {
    server_.server().Get("/api/v2/collection",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           // A request with no page parameter, or with one that is not a number,
                           // reaches the responder as page 0.
                           int page = 0;
                           if (request.has_param("page"))
                             page = std::atoi(request.get_param_value("page").c_str());
                           {
                             // Locks for the recording alone. The responder may block in
                             // Gate::pass(), and holding the lock meanwhile would block targets()
                             // and authorizations() too.
                             std::lock_guard lock(mutex_);
                             targets_.push_back(request.target);
                             authorizations_.push_back(request.get_header_value("Authorization"));
                           }
                           PageReply reply = responder_(page);
                           response.status = reply.status;
                           response.set_content(reply.body, reply.content_type.c_str());
                         });
    server_.start();
  }

  ListingOptions options() const {
    ListingOptions options;
    options.base_url = server_.url("");
    // Lets the client verify this server's own certificate, which HTTPS needs.
    options.http.ca_file = server_.ca_file();
    return options;
  }

  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  std::vector<std::string> authorizations() const {
    std::lock_guard lock(mutex_);
    return authorizations_;
  }

 private:
  Responder responder_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::string> authorizations_;
  // Declared last so that it is destroyed first: its handler uses the responder, the mutex and the
  // lists.
  test_support::LocalTlsServer server_;
};

// A listing body with `count` collections named c001, c002, ... from `first` on.
inline std::string collections_body(int first, int count) {
  json pages = json::array();
  for (int i = first; i < first + count; ++i) {
    // Sixteen bytes hold the c, any int and the terminator. With first 1 and count 2 the names are
    // c001 and c002, with ids id-c001 and id-c002.
    char name[16];
    std::snprintf(name, sizeof name, "c%03d", i);
    pages.push_back(
        {{"name", name}, {"namespace_id", std::string("id-") + name}, {"created_by", "me"}});
  }
  return json{{"pages", pages}}.dump();
}

// Holds one answer until the test lets it go, so that a test can act while a request is under
// way without timing anything.
class Gate {
 public:
  void wait_for_arrival() const {
    while (!arrived_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Has to be called before the test joins its thread, or the held request never gets its answer.
  void open() { open_ = true; }
  // Called by the server's handler.
  void pass() {
    // Announces the arrival before waiting; the other way round, both sides would wait for each
    // other. An opened gate stays open, so later requests pass straight through.
    arrived_ = true;
    while (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  std::atomic<bool> arrived_{false};
  std::atomic<bool> open_{false};
};

// What a portal thread delivered through its callbacks, from its own thread.
struct Deliveries {
  std::mutex mutex;
  std::vector<std::string> logs;
  std::vector<std::string> errors;
  std::vector<std::string> tokens;
  std::vector<std::vector<CollectionEntry>> results;

  // The callbacks keep a pointer to this object, so declare it before the thread that uses them.
  std::function<void(const std::string&)> log_callback() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      logs.push_back(line);
    };
  }
  std::function<void(const std::string&)> error_callback() {
    return [this](const std::string& message) {
      std::lock_guard lock(mutex);
      errors.push_back(message);
    };
  }
  std::function<void(const std::vector<CollectionEntry>&)> result_callback() {
    return [this](const std::vector<CollectionEntry>& collections) {
      std::lock_guard lock(mutex);
      results.push_back(collections);
    };
  }
  std::function<void(const std::string&, const std::vector<CollectionEntry>&)> success_callback() {
    return [this](const std::string& token, const std::vector<CollectionEntry>& collections) {
      // One lock covers both lists, so a token and its collections share the same index.
      std::lock_guard lock(mutex);
      tokens.push_back(token);
      results.push_back(collections);
    };
  }
};

}  // namespace quarn::portal::testing
