/*
 * Turns a tab's Network and Page events into what a waiting navigation asks: which answer a
 * document got, how far it has come, and whether requests are still going. Page::on_event feeds it
 * and Page's waits poll it; it sends no command and wakes nobody itself. start() has to run before
 * a navigation's events arrive, because it wipes the maps they fill. The commit in
 * on_main_document ties the rest together: it settles which loaders are gone, and so which
 * requests still keep the network from being quiet.
 */
#include "browser/NavigationTracker.h"

#include <algorithm>

#include "text/AsciiCase.h"

namespace quarn::browser {

NavigationTracker::NavigationTracker(std::string main_frame_id)
    : main_frame_id_(std::move(main_frame_id)), quiet_since_(Clock::now()) {}

// main_loader_, live_loaders_ and replaced_loaders_ are kept: the old document is shown until the
// next commit, which needs live_loaders_ to tell whose requests to drop.
void NavigationTracker::start() {
  responses_.clear();
  finished_.clear();
  body_errors_.clear();
  lifecycle_.clear();
  in_flight_.clear();
  pending_load_.clear();
  quiet_since_ = Clock::now();
  // A document of an earlier navigation that commits late starts no run of this one.
  main_address_.clear();
  run_first_.clear();
  run_length_ = 0;
}

void NavigationTracker::on_network_event(const std::string& method, const json& params) {
  std::string request_id = params.value("requestId", std::string());
  if (method == "Network.requestWillBeSent") {
    on_request(request_id, params);
  } else if (method == "Network.responseReceived") {
    if (params.value("type", std::string()) != "Document" ||
        params.value("frameId", std::string()) != main_frame_id_)
      return;
    const json& response = params.contains("response") ? params["response"] : json::object();
    Response& document = responses_[request_id];
    document.status = response.value("status", 0);
    document.url = response.value("url", std::string());
    document.mime_type = response.value("mimeType", std::string());
    if (auto headers = response.find("headers");
        headers != response.end() && headers->is_object()) {
      for (const auto& [name, value] : headers->items())
        if (value.is_string()) document.headers[text::ascii_lower(name)] = value.get<std::string>();
    }
  } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
    // A load that fails before its answer came gets into neither finished_ nor body_errors_.
    if (responses_.count(request_id)) {
      finished_.insert(request_id);
      // The answer came, then its body broke off; a load we cancelled ourselves is no such cut.
      if (method == "Network.loadingFailed" && !params.value("canceled", false))
        body_errors_[request_id] = params.value("errorText", std::string("body cut short"));
    }
    // A main load that ends without a commit must not keep main_load_pending() true, or hold_still
    // would wait out its whole grace.
    if (request_id == pending_load_) pending_load_.clear();
    on_request_end(request_id);
  }
}

void NavigationTracker::on_request(const std::string& request_id, const json& params) {
  const json& request = params.contains("request") ? params["request"] : json::object();
  std::string url = request.value("url", std::string());
  // Data URLs cost nothing, and an event stream never ends by design.
  if (url.rfind("data:", 0) == 0 || params.value("type", std::string()) == "EventSource") return;
  std::string loader = params.value("loaderId", std::string());
  if (replaced(loader)) return;  // a document that is gone: nothing will end this request
  // Remembered so that the next commit can count this loader among the replaced.
  if (!loader.empty()) live_loaders_.insert(loader);
  // A redirect announces its request again under the same id; emplace keeps the first entry, so
  // the request counts once.
  in_flight_.emplace(request_id, std::move(loader));
}

// An id that was never counted or was already dropped erases nothing, so its end does not restart
// the quiet time.
void NavigationTracker::on_request_end(const std::string& request_id) {
  if (in_flight_.erase(request_id) > 0 && in_flight_.empty()) quiet_since_ = Clock::now();
}

void NavigationTracker::on_lifecycle_event(const json& params) {
  lifecycle_[params.value("loaderId", std::string())].emplace(params.value("name", std::string()),
                                                              Clock::now());
}

void NavigationTracker::on_main_load_started(const json& params) {
  const std::string type = params.value("navigationType", std::string());
  if (type.find("ameDocument") == std::string::npos)  // sameDocument, historySameDocument
    pending_load_ = params.value("loaderId", std::string());
}

void NavigationTracker::on_main_document(const std::string& loader_id, const std::string& address) {
  if (loader_id == pending_load_) pending_load_.clear();
  // The same document reported again is no self-load and must not lengthen the run.
  if (loader_id == main_loader_) return;
  for (const auto& loader : live_loaders_) {
    if (loader != loader_id) replaced_loaders_.push_back(loader);
  }
  while (replaced_loaders_.size() > kReplacedKept) replaced_loaders_.pop_front();
  // A navigation's own document may have been counted among the replaced when an earlier one
  // committed late, before it.
  std::erase(replaced_loaders_, loader_id);
  live_loaders_ = {loader_id};
  bool dropped = false;
  for (auto it = in_flight_.begin(); it != in_flight_.end();) {
    if (replaced(it->second)) {
      it = in_flight_.erase(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  // Dropping the last requests begins the quiet time just as their ordinary end would.
  if (dropped && in_flight_.empty()) quiet_since_ = Clock::now();

  // Example: A, B and C commit in turn at one address. A sets run_first_ with length 0, B makes it
  // 1 and C 2, so newest_of(A) is C. After start() the address is empty, so the first commit
  // begins a new run.
  if (!main_address_.empty() && address == main_address_) {
    ++run_length_;
  } else {
    run_first_ = loader_id;
    run_length_ = 0;
  }
  main_loader_ = loader_id;
  main_address_ = address;
}

bool NavigationTracker::replaced(const std::string& loader_id) const {
  return !loader_id.empty() && std::find(replaced_loaders_.begin(), replaced_loaders_.end(),
                                         loader_id) != replaced_loaders_.end();
}

std::optional<Response> NavigationTracker::response(const std::string& loader_id) const {
  auto it = responses_.find(loader_id);
  if (it == responses_.end()) return std::nullopt;
  Response response = it->second;
  if (auto cut = body_errors_.find(loader_id); cut != body_errors_.end())
    response.body_error = cut->second;
  return response;
}

Response NavigationTracker::download_response(const std::string& loader_id,
                                              const std::string& url) const {
  Response response = this->response(loader_id).value_or(Response{});
  if (response.url.empty()) response.url = url;
  response.downloaded = true;
  return response;
}

std::optional<Response> NavigationTracker::non_page_response() const {
  // The map has no order: of several such answers, which one comes back is not fixed.
  for (const auto& [request_id, response] : responses_)
    if (!response.renders_as_page()) return response;
  return std::nullopt;
}

std::optional<Response> NavigationTracker::unfinished_response(const std::string& loader_id) const {
  if (loader_id.empty() || main_loader_ != loader_id || finished_.count(loader_id))
    return std::nullopt;
  return response(loader_id);
}

std::optional<Response> NavigationTracker::parsed_response(const std::string& loader_id) const {
  // Parsing is asked of the run's newest document, yet the answer returned is that of `loader_id`.
  const std::string& shown = newest_of(loader_id);
  if (loader_id.empty() || main_loader_ != shown || !event_time(shown, "DOMContentLoaded"))
    return std::nullopt;
  return response(loader_id);
}

bool NavigationTracker::body_broke_off(const std::string& loader_id) const {
  return body_errors_.count(loader_id) > 0;
}

std::optional<NavigationTracker::Clock::time_point> NavigationTracker::event_time(
    const std::string& loader_id, const std::string& name) const {
  auto document = lifecycle_.find(loader_id);
  if (document == lifecycle_.end()) return std::nullopt;
  auto event = document->second.find(name);
  if (event == document->second.end()) return std::nullopt;
  return event->second;
}

// Returns a reference to main_loader_ or to the argument itself: the caller's string must outlive
// it, and a later commit may change what it reads.
const std::string& NavigationTracker::newest_of(const std::string& loader_id) const {
  return replaced_itself(loader_id) ? main_loader_ : loader_id;
}

// Only the run's first document counts: with A, B and C as above, B gives false although C
// replaced it.
bool NavigationTracker::replaced_itself(const std::string& loader_id) const {
  return !loader_id.empty() && loader_id == run_first_ && run_length_ > 0;
}

}  // namespace quarn::browser
