/*
 * Drives the DevTools Fetch domain of one tab: it tells the browser which requests to hold and
 * answers the held ones. The settings calls store their state and send Fetch.enable; events then
 * come in through on_event. A held request is refused, sent on with conditional headers or sent on
 * as it is, while a main-frame document held during a file read is parked in file_fetch_, where
 * the loop of fetch_file finds it after a wake of changed_. State has to be stored before the
 * command that can bring its event, since the handlers look it up in the members.
 */
#include "browser/RequestInterception.h"

#include <algorithm>
#include <cctype>

#include "text/AsciiCase.h"

namespace quarn::browser {

namespace {

// IO.read hands binary data over in base64.
std::string base64_decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  // Each character adds 6 bits, and a byte leaves as soon as 8 are there. In "TWFu", T (19) and W
  // (22) make the 12 bits of 1238, whose top 8 are 77, 'M'; the other 4 begin the next byte. Bits
  // left over at the end are dropped.
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;  // padding and line breaks
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// The value of a header in a Fetch domain header list, or empty.
std::string header_value(const json& headers, const std::string& name) {
  if (!headers.is_array()) return {};
  // Only the list's names are lowered, so `name` must come in lower case. The first match wins.
  for (const auto& header : headers)
    if (text::ascii_lower(header.value("name", std::string())) == name)
      return header.value("value", std::string());
  return {};
}

// The address a held request was sent to, or `fallback` when the event does not say.
std::string requested_url(const json& paused, const std::string& fallback) {
  return paused.contains("request") ? paused["request"].value("url", fallback) : fallback;
}

}  // namespace

RequestInterception::RequestInterception(Connection& connection, std::string session_id,
                                         std::string main_frame_id, runtime::WaitList& changed,
                                         std::function<void()> throw_if_unusable)
    : connection_(connection),
      session_id_(std::move(session_id)),
      main_frame_id_(std::move(main_frame_id)),
      changed_(changed),
      throw_if_unusable_(std::move(throw_if_unusable)) {}

runtime::Awaitable<void> RequestInterception::intercept_requests(bool cancel_auth,
                                                                 std::set<std::string> blocked) {
  // The flag is replaced by each call, while blocked types add up over calls.
  cancel_auth_ = cancel_auth;
  // DevTools spells a type with a capital: "image" is "Image".
  for (std::string type : blocked) {
    if (!type.empty())
      type[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    blocked_types_.insert(std::move(type));
  }
  co_await enable_interception();
}

runtime::Awaitable<void> RequestInterception::set_document_gate(DocumentGate gate) {
  document_gate_ = std::move(gate);
  co_await enable_interception();
}

runtime::Awaitable<void> RequestInterception::enable_interception() {
  // Only documents are held for the credentials and the gate: each held request costs a round
  // trip, and a credentials request of an image or a script changes nothing of what a crawl
  // reads.
  json patterns = json::array();
  if (cancel_auth_ || document_gate_ || documents_held_)
    patterns.push_back({{"urlPattern", "*"}, {"resourceType", "Document"}});
  for (const auto& type : blocked_types_) {
    if (type != "Document") patterns.push_back({{"urlPattern", "*"}, {"resourceType", type}});
  }
  if (patterns.empty()) co_return;
  co_await connection_.send(
      "Fetch.enable", {{"handleAuthRequests", cancel_auth_}, {"patterns", patterns}}, session_id_);
}

void RequestInterception::on_event(const std::string& method, const json& params) {
  // An answer still waiting to be read is not overwritten: a further one goes to
  // answer_paused_request.
  if (method == "Fetch.requestPaused" && file_fetch_ && !file_fetch_->paused &&
      params.value("resourceType", std::string()) == "Document" &&
      params.value("frameId", std::string()) == main_frame_id_) {
    // Held for fetch_file, which answers it.
    file_fetch_->paused = params;
    changed_.notify_all();
  } else if (method == "Fetch.requestPaused") {
    answer_paused_request(params);
  } else if (method == "Fetch.authRequired") {
    // The credentials prompt is dismissed, and the server's 401 or 407 stands as the result.
    json request = {{"requestId", params.value("requestId", std::string())},
                    {"authChallengeResponse", {{"response", "CancelAuth"}}}};
    connection_.send_and_forget("Fetch.continueWithAuth", std::move(request), session_id_);
  }
}

runtime::Awaitable<void> RequestInterception::request_next_document_with(
    std::map<std::string, std::string> headers) {
  // The names must be lower case, as continue_conditionally looks up the browser's lowered header
  // names in this map. Empty headers withdraw a set still waiting to be used.
  conditional_headers_ = std::move(headers);
  if (conditional_headers_.empty() || documents_held_) co_return;
  documents_held_ = true;
  co_await enable_interception();
}

void RequestInterception::continue_conditionally(const json& params) {
  conditional_request_id_ = params.value("requestId", std::string());
  // Headers given to Fetch.continueRequest replace the whole set, so the browser's own are copied,
  // except those to be overridden. With if-none-match set, a request's User-Agent is kept and its
  // If-None-Match gives way to ours.
  json headers = json::array();
  if (params.contains("request") && params["request"].contains("headers")) {
    for (const auto& [name, value] : params["request"]["headers"].items())
      if (!conditional_headers_.count(text::ascii_lower(name)))
        headers.push_back({{"name", name}, {"value", value}});
  }
  for (const auto& [name, value] : conditional_headers_)
    headers.push_back({{"name", name}, {"value", value}});
  // Used once: redirect hops and later documents go out without them.
  conditional_headers_.clear();
  connection_.send_and_forget("Fetch.continueRequest",
                              {{"requestId", conditional_request_id_},
                               {"headers", std::move(headers)},
                               {"interceptResponse", true}},
                              session_id_);
}

void RequestInterception::answer_conditional_response(const json& params) {
  conditional_request_id_.clear();
  json request = {{"requestId", params.value("requestId", std::string())}};
  // Anything but a 304, a redirect included, goes to the browser as it came.
  if (params.value("responseStatusCode", 0) != 304) {
    connection_.send_and_forget("Fetch.continueRequest", std::move(request), session_id_);
    return;
  }
  NotModifiedDocument answer{requested_url(params, std::string()), {}};
  if (params.contains("responseHeaders") && params["responseHeaders"].is_array()) {
    for (const auto& header : params["responseHeaders"]) {
      // A new name starts out empty, so its first value gets no newline: a=1 and b=2 under one
      // name give "a=1\nb=2".
      std::string& value = answer.headers[text::ascii_lower(header.value("name", std::string()))];
      value += (value.empty() ? "" : "\n") + header.value("value", std::string());
    }
  }
  // Stored before the request is failed, so that it is there when the navigation's end is noticed.
  not_modified_ = std::move(answer);
  // The browser has no copy to show for a 304 it did not ask for itself: the navigation ends
  // here, and the page keeps what it showed.
  request["errorReason"] = "Aborted";
  connection_.send_and_forget("Fetch.failRequest", std::move(request), session_id_);
}

void RequestInterception::answer_paused_request(const json& params) {
  // Tested first: further down, the answer would be handled like a new request and a 304 passed on
  // unread. The status code tells the answer from the request.
  if (!conditional_request_id_.empty() &&
      params.value("requestId", std::string()) == conditional_request_id_ &&
      params.contains("responseStatusCode")) {
    answer_conditional_response(params);
    return;
  }
  json request = {{"requestId", params.value("requestId", std::string())}};
  const std::string type = params.value("resourceType", std::string());
  bool refuse = blocked_types_.count(type) > 0;
  if (!refuse && document_gate_ && type == "Document" &&
      params.value("frameId", std::string()) == main_frame_id_) {
    // One branch is a temporary, so this binds to a copy whose life the reference extends, not
    // into params.
    const json& sent = params.contains("request") ? params["request"] : json::object();
    std::string url = sent.value("url", std::string());
    DocumentVerdict verdict = document_gate_(url);
    // Unknown is refused too; the stored verdict lets the owner tell it from Refuse. Only the
    // first refusal since forget_refused_document is kept.
    refuse = verdict != DocumentVerdict::Allow;
    if (refuse && !refused_document_) refused_document_ = RefusedDocument{url, verdict};
  }
  if (refuse) {
    request["errorReason"] = "BlockedByClient";
    connection_.send_and_forget("Fetch.failRequest", std::move(request), session_id_);
  } else if (!conditional_headers_.empty() && type == "Document" &&
             params.value("frameId", std::string()) == main_frame_id_ &&
             !params.contains("redirectedRequestId")) {
    continue_conditionally(params);
  } else {
    connection_.send_and_forget("Fetch.continueRequest", std::move(request), session_id_);
  }
}

// Navigates the tab to the file and takes its answer before it is shown. The arguments come by
// value, as the coroutine must own them across its suspensions. The pattern has to be in force
// before the navigation starts, or the answer could pass unheld.
runtime::Awaitable<FetchedFile> RequestInterception::fetch_file(std::string url, size_t max_bytes,
                                                                Deadline deadline,
                                                                RedirectCheck follow) {
  // The answer is held at its headers, before the browser decides to show or download it, so a
  // gzip file is read like a text. Credentials requests are refused as for any crawl page.
  co_await connection_.send(
      "Fetch.enable",
      {{"handleAuthRequests", true},
       {"patterns",
        json::array(
            {{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}}})}},
      session_id_, deadline);
  // Marks this read, so that a late reply to an earlier navigation is not taken for its own: read
  // 1 ends by aborting its request, and the error from that may arrive during read 2.
  const int number = ++file_fetches_;
  file_fetch_ = FileFetch{number, std::nullopt, std::nullopt};
  // Runs on return and on a throw alike, after which documents go to answer_paused_request again.
  struct Forget {
    RequestInterception& interception;
    ~Forget() { interception.file_fetch_.reset(); }
  } forget{*this};
  navigate_for_file(url, number);
  // Other events of the tab may end the wait too, so each round checks everything anew, a closed
  // tab first.
  while (true) {
    throw_if_unusable_();
    if (file_fetch_->failure)
      throw BrowserError(BrowserError::Kind::NavigationFailed,
                         *file_fetch_->failure + " at " + url);
    if (file_fetch_->paused) {
      // Emptied before the answer is handled: on_event takes in a redirect's target only while
      // this is empty.
      json paused = std::move(*file_fetch_->paused);
      file_fetch_->paused.reset();
      std::optional<FetchedFile> file =
          co_await answer_held_file(paused, url, max_bytes, deadline, follow);
      if (file) co_return std::move(*file);
      continue;
    }
    co_await changed_.wait(deadline);
  }
}

void RequestInterception::navigate_for_file(const std::string& url, int number) {
  // A navigation that fails before any answer (a bad address) says so only in its reply.
  // The reply may come after the page is gone (a stopped crawl closes the tab mid-read).
  connection_.send_then("Page.navigate", {{"url", url}}, session_id_,
                        [this, number, alive = std::weak_ptr<void>(alive_)](const json& reply) {
                          // Must come first: once the page is gone, `this` may not be touched.
                          if (alive.expired()) return;
                          if (!file_fetch_ || file_fetch_->number != number || file_fetch_->paused)
                            return;
                          std::string error = reply.value("errorText", std::string());
                          if (error.empty()) return;
                          // Noted, not thrown: fetch_file wakes and raises it to its caller.
                          file_fetch_->failure = error;
                          changed_.notify_all();
                        });
}

runtime::Awaitable<std::optional<FetchedFile>> RequestInterception::answer_held_file(
    const json& paused, const std::string& url, size_t max_bytes, Deadline deadline,
    const RedirectCheck& follow) {
  json request = {{"requestId", paused.value("requestId", std::string())}};
  // The request failed on the network and has no answer to read. It is sent on so that it does not
  // stay held, then the failure is raised.
  if (paused.contains("responseErrorReason")) {
    connection_.send_and_forget("Fetch.continueRequest", request, session_id_);
    throw BrowserError(BrowserError::Kind::NavigationFailed,
                       paused.value("responseErrorReason", std::string()) + " at " + url);
  }
  FetchedFile file;
  file.status = paused.value("responseStatusCode", 0);
  const json& headers =
      paused.contains("responseHeaders") ? paused["responseHeaders"] : json::array();
  const std::string location = header_value(headers, "location");
  // A 3xx without a Location, such as a 304, is read as a file like any other status.
  if (file.status >= 300 && file.status < 400 && !location.empty()) {
    follow_redirect(paused, request, url, location, follow);
    co_return std::nullopt;
  }
  file.url = requested_url(paused, url);
  file.content_type = header_value(headers, "content-type");
  co_await read_held_body(request, max_bytes, deadline, file);
  co_return file;
}

void RequestInterception::follow_redirect(const json& paused, const json& request,
                                          const std::string& url, const std::string& location,
                                          const RedirectCheck& follow) {
  // The hop that answered, as a relative Location is resolved against it: after A leads to B, a
  // redirect from B is judged from B, not from A.
  const std::string from = requested_url(paused, url);
  if (auto refusal = follow ? follow(from, location) : std::nullopt) {
    // Failed at its answer: the target is never asked.
    connection_.send_and_forget(
        "Fetch.failRequest",
        {{"requestId", request["requestId"]}, {"errorReason", "BlockedByClient"}}, session_id_);
    throw BrowserError(BrowserError::Kind::NavigationFailed, *refusal + " at " + url);
  }
  // The redirect is followed; its target is held in turn.
  connection_.send_and_forget("Fetch.continueRequest", request, session_id_);
}

runtime::Awaitable<void> RequestInterception::read_held_body(const json& request, size_t max_bytes,
                                                             Deadline deadline, FetchedFile& file) {
  // Once its body is taken as a stream, a request can no longer be continued as it is. So both
  // ways out of the read below fail it, the one through an error included.
  json stream =
      co_await connection_.send("Fetch.takeResponseBodyAsStream", request, session_id_, deadline);
  try {
    file.body = co_await read_stream(stream.value("stream", std::string()), max_bytes,
                                     file.truncated, deadline);
  } catch (...) {
    connection_.send_and_forget("Fetch.failRequest",
                                {{"requestId", request["requestId"]}, {"errorReason", "Aborted"}},
                                session_id_);
    throw;
  }
  // The tab keeps its blank document: nothing of the file is shown or downloaded.
  connection_.send_and_forget("Fetch.failRequest",
                              {{"requestId", request["requestId"]}, {"errorReason", "Aborted"}},
                              session_id_);
}

runtime::Awaitable<std::string> RequestInterception::read_stream(const std::string& handle,
                                                                 size_t max_bytes, bool& truncated,
                                                                 Deadline deadline) {
  std::string body;
  truncated = false;
  while (true) {
    // Never more per read than the room left (plus one, to learn that there is more).
    const size_t room = max_bytes - body.size() + 1;
    // With max_bytes 10 the first read asks for 11. If 4 bytes come, the next asks for 7. A total
    // of 11 is cut to 10 and marked truncated; exactly 10 at the stream's end is not.
    json piece = co_await connection_.send(
        "IO.read", {{"handle", handle}, {"size", std::min<size_t>(room, 1024 * 1024)}}, session_id_,
        deadline);
    std::string data = piece.value("data", std::string());
    // Decoded before it is counted, so the limit is in bytes of the file, not of base64.
    if (piece.value("base64Encoded", false)) data = base64_decode(data);
    body += data;
    if (body.size() > max_bytes) {
      body.resize(max_bytes);
      truncated = true;
      break;
    }
    if (piece.value("eof", false)) break;
  }
  // Both breaks lead here; after a cut the stream still has data, which closing lets the browser
  // drop.
  connection_.send_and_forget("IO.close", {{"handle", handle}}, session_id_);
  co_return body;
}

}  // namespace quarn::browser
