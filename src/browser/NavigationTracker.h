#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "browser/Connection.h"
#include "browser/Response.h"

namespace quarn::browser {

// What a tab's events tell of the documents its main frame loads, for the waits of a
// navigation: each document's answer, lifecycle events, and whether its body ended or broke
// off; the requests still going; and the runs of documents that replace themselves by loading
// their own address again. Documents are named by their loader id, which is also the request
// id of their main request.
//
// Requests are kept with the document that made them. Once a later document commits in the
// main frame, the earlier documents and their frames are gone, and the browser ends their
// requests without a word (a video's player still asking for its file, say): those requests
// stop counting, and later ones of those documents never start to.
class NavigationTracker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NavigationTracker(std::string main_frame_id);

  // A navigation begins: the answers, lifecycle events, requests and the run of self-loads of
  // earlier ones are forgotten. The documents that were replaced stay known.
  void start();
  void on_network_event(const std::string& method, const json& params);
  void on_lifecycle_event(const json& params);
  // A document committed in the main frame at `address` (without its fragment).
  void on_main_document(const std::string& loader_id, const std::string& address);
  // The main frame started loading a new document, or stopped loading.
  void on_main_load_started(const json& params);
  void on_main_load_stopped() { pending_load_.clear(); }
  // True while a load started in the main frame has neither committed nor ended.
  bool main_load_pending() const { return !pending_load_.empty(); }
  // True when the document the main frame shows has been parsed.
  bool shown_parsed() const { return event_time(main_loader_, "DOMContentLoaded").has_value(); }

  // The answer of the document, with its body error if its body broke off.
  std::optional<Response> response(const std::string& loader_id) const;
  // The answer of a document the browser saved instead of showing, or its URL alone when the
  // answer was not seen.
  Response download_response(const std::string& loader_id, const std::string& url) const;
  // An answer of this navigation that is no page (see Response::renders_as_page).
  std::optional<Response> non_page_response() const;
  bool body_broke_off(const std::string& loader_id) const;
  // The answer of the document while the main frame shows it and its body is still arriving.
  std::optional<Response> unfinished_response(const std::string& loader_id) const;
  // The answer of the document once the main frame shows it, or its newest load of itself,
  // parsed (DOMContentLoaded).
  std::optional<Response> parsed_response(const std::string& loader_id) const;
  // When the document's lifecycle event `name` first arrived.
  std::optional<Clock::time_point> event_time(const std::string& loader_id,
                                              const std::string& name) const;

  // True while no request of a live document is going; since when.
  bool network_quiet() const { return in_flight_.empty(); }
  Clock::time_point quiet_since() const { return quiet_since_; }

  // The newest document of the run that `loader_id` started when it loaded its own address
  // again (and its successors in turn), or `loader_id` when it did not.
  const std::string& newest_of(const std::string& loader_id) const;
  // True when `loader_id` was replaced by a new load of its own address.
  bool replaced_itself(const std::string& loader_id) const;

  // How many replaced documents are remembered: far more than a navigation's late events reach.
  static constexpr size_t kReplacedKept = 64;

 private:
  void on_request(const std::string& request_id, const json& params);
  void on_request_end(const std::string& request_id);
  bool replaced(const std::string& loader_id) const;

  std::string main_frame_id_;
  std::unordered_map<std::string, Response> responses_;  // request id -> answer, main frame
  std::unordered_set<std::string> finished_;             // request ids, body complete or failed
  std::unordered_map<std::string, std::string> body_errors_;  // request id -> network error
  // Loader id -> lifecycle event -> when it first arrived.
  std::unordered_map<std::string, std::map<std::string, Clock::time_point>> lifecycle_;

  std::unordered_map<std::string, std::string> in_flight_;  // request id -> its loader
  std::unordered_set<std::string> live_loaders_;  // loaders seen since the main frame's commit
  std::deque<std::string> replaced_loaders_;      // the newest last
  Clock::time_point quiet_since_;

  std::string pending_load_;  // a main-frame load on its way
  std::string main_loader_;   // the main frame's current document
  std::string main_address_;  // its address, empty until a commit of this navigation
  std::string run_first_;     // the first document of the current run of self-loads
  int run_length_ = 0;        // how many times it replaced itself
};

}  // namespace quarn::browser
