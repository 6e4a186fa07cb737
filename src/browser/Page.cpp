/*
 * Drives one browser tab over its own DevTools session. Events come in through on_event, which
 * updates the tracker, the interception and the page's flags and, Fetch events aside, wakes the
 * coroutines that wait on changed_. The waits share one pattern: check the state, sleep until a
 * change or a deadline, check again. enable() has to come before a navigation, since the waits
 * live on the events it switches on. What is read from the document goes through scripts in an
 * isolated world, and a crashed or closed tab ends reads and waits with a BrowserError.
 */
#include "browser/Page.h"

#include <algorithm>

#include "browser/BrowserContext.h"
#include "browser/ContentScripts.h"
#include "browser/SetCookie.h"
#include "log/ConsoleLog.h"
#include "runtime/Errors.h"

namespace quarn::browser {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kIsolatedWorld = "__quarn_reader";

// Chromium reports an empty-bodied HTTP error answer this way; it is still an answer.
constexpr const char* kHttpErrorWithoutBody = "net::ERR_HTTP_RESPONSE_CODE_FAILURE";

// How long a page held still may take to show the load that was on its way.
constexpr std::chrono::milliseconds kHoldGrace{1000};

std::string timeout_message(const std::string& url, int timeout_ms) {
  return "Timeout " + std::to_string(timeout_ms) + "ms exceeded while navigating to " + url;
}

}  // namespace

// The target id doubles as the main frame's id, which is why the tracker gets it and on_event
// compares frame ids with it. The later initialisers read the members, as the parameters have been
// moved from by then; those members must therefore be declared before tracker_ and interception_.
Page::Page(std::shared_ptr<Connection> connection, std::string target_id, std::string session_id,
           int number)
    : connection_(std::move(connection)),
      target_id_(std::move(target_id)),
      session_id_(std::move(session_id)),
      number_(number),
      tracker_(target_id_),
      interception_(*connection_, session_id_, target_id_, changed_,
                    [this] { throw_if_unusable(); }) {
  connection_->set_session_handler(
      session_id_,
      [this](const std::string& method, const json& params) { on_event(method, params); });
}

// The handler captures `this`, so it is removed before the members go. A destructor cannot await,
// hence the close command whose reply nobody waits for.
Page::~Page() {
  if (owner_) owner_->forget(this);
  connection_->remove_session_handler(session_id_);
  if (!closed_) connection_->send_and_forget("Target.closeTarget", {{"targetId", target_id_}});
}

// Lifecycle events have a switch of their own besides Page.enable; without it event_time would
// find nothing and a navigation would run into its deadline.
runtime::Awaitable<void> Page::enable() {
  co_await connection_->send("Page.enable", json::object(), session_id_);
  co_await connection_->send("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session_id_);
  co_await connection_->send("Network.enable", json::object(), session_id_);
}

runtime::Awaitable<void> Page::intercept_requests(bool cancel_auth, std::set<std::string> blocked) {
  co_await interception_.intercept_requests(cancel_auth, std::move(blocked));
}

runtime::Awaitable<void> Page::set_document_gate(DocumentGate gate) {
  co_await interception_.set_document_gate(std::move(gate));
}

// The expression is trivial, but the page's own thread has to answer it, so a script stuck in a
// loop shows up as a missed deadline. Another browser error counts as no answer too. A tab already
// closed or crashed gives false without being marked unresponsive.
runtime::Awaitable<bool> Page::responds_within(std::chrono::milliseconds deadline) {
  if (closed_ || crashed_) co_return false;
  try {
    co_await connection_->send("Runtime.evaluate", {{"expression", "1"}}, session_id_,
                               Clock::now() + deadline);
    co_return true;
  } catch (const BrowserError&) {
  } catch (const runtime::Timeout&) {
  }
  unresponsive_ = true;
  co_return false;
}

// navigation_loader_id_ is empty until Page.navigate has replied, and for an empty id the tracker
// gives none.
std::optional<Response> Page::partial_document_response() const {
  return tracker_.unfinished_response(navigation_loader_id_);
}

void Page::on_event(const std::string& method, const json& params) {
  if (method.rfind("Network.", 0) == 0) {
    tracker_.on_network_event(method, params);
  } else if (method.rfind("Fetch.", 0) == 0) {
    // The interception was handed changed_ when it was built, so no wake-up is sent from here.
    interception_.on_event(method, params);
    return;
  } else if (method == "Page.lifecycleEvent") {
    // A subframe's load event must not pass for the page's, so just the main frame's are kept.
    if (params.value("frameId", std::string()) == target_id_) tracker_.on_lifecycle_event(params);
  } else if (method == "Page.frameNavigated") {
    const json& frame = params.contains("frame") ? params["frame"] : json::object();
    // The browser reports the fragment apart: "/a" and "#b" become "/a#b" for main_url_ and the
    // listeners. The tracker gets the address without it, so a reload that differs in its fragment
    // alone still counts as a self-load.
    FrameNavigation navigation{
        frame.value("id", std::string()),
        frame.value("url", std::string()) + frame.value("urlFragment", std::string()),
        !frame.contains("parentId")};
    if (navigation.main_frame) {
      main_url_ = navigation.url;
      main_loader_id_ = frame.value("loaderId", std::string());
      tracker_.on_main_document(main_loader_id_, frame.value("url", std::string()));
    }
    // A copy, because a listener may register another one, which could move the vector during the
    // loop.
    auto listeners = frame_listeners_;
    for (auto& listener : listeners) listener(navigation);
  } else if (method == "Page.navigatedWithinDocument") {
    FrameNavigation navigation{params.value("frameId", std::string()),
                               params.value("url", std::string()), false};
    // The document stays the same here, so the URL changes but neither the loader id nor the
    // tracker does.
    navigation.main_frame = navigation.frame_id == target_id_;
    if (navigation.main_frame) main_url_ = navigation.url;
    auto listeners = frame_listeners_;
    for (auto& listener : listeners) listener(navigation);
  } else if (method == "Page.frameStartedNavigating" &&
             params.value("frameId", std::string()) == target_id_) {
    tracker_.on_main_load_started(params);
    if (holding_) connection_->send_and_forget("Page.stopLoading", json::object(), session_id_);
  } else if (method == "Page.frameStoppedLoading" &&
             params.value("frameId", std::string()) == target_id_) {
    tracker_.on_main_load_stopped();
  } else if (method == "Page.javascriptDialogOpening") {
    // Nobody is there to answer a dialog: leaving it open would stall the page. Accepting a
    // beforeunload dialog lets the next navigation go ahead.
    bool accept = params.value("type", std::string()) == "beforeunload";
    connection_->send_and_forget("Page.handleJavaScriptDialog", {{"accept", accept}}, session_id_);
  } else if (method == "Inspector.targetCrashed") {
    crashed_ = true;
    // Commands already sent would wait for replies that a dead page cannot give.
    connection_->fail_commands(session_id_,
                               BrowserError(BrowserError::Kind::TargetCrashed, "Page crashed"));
  } else if (method == "Inspector.detached" || method == "Target.detachedFromTarget" ||
             method == Connection::kConnectionClosedEvent) {
    closed_ = true;
  }
  // Sent even when the event changed nothing: the waiters check their own condition again.
  changed_.notify_all();
}

// A crash is told first, as a crashed tab may be closed as well. For a closed tab the connection
// decides whether the whole browser is gone or just this target.
void Page::throw_if_unusable() const {
  if (crashed_) throw BrowserError(BrowserError::Kind::TargetCrashed, "Page crashed");
  if (closed_) {
    if (connection_->closed())
      throw BrowserError(BrowserError::Kind::BrowserGone, connection_->close_reason());
    throw BrowserError(BrowserError::Kind::TargetClosed,
                       "Target page, context or browser has been closed");
  }
}

// Wakes on whatever change comes first, so callers loop and test again; at the deadline it ends in
// runtime::Timeout, which they catch.
runtime::Awaitable<void> Page::wait_for_change(Deadline deadline) {
  co_await changed_.wait(deadline);
}

// A normal return does not mean the event came: it also ends when the document can get no further,
// so the caller asks the tracker what happened. `loader_id` is held by reference across the waits
// and must outlive them.
runtime::Awaitable<void> Page::wait_for_lifecycle(const std::string& loader_id,
                                                  WaitUntil wait_until, Deadline deadline) {
  const char* event = wait_until == WaitUntil::DomContentLoaded ? "DOMContentLoaded" : "load";
  while (true) {
    throw_if_unusable();
    // A document that loaded its own address again is followed into its newest load.
    const std::string& document = tracker_.newest_of(loader_id);
    // Neither a viewer's document nor a body that broke off will ever get further.
    if (tracker_.non_page_response() || tracker_.body_broke_off(document)) co_return;
    // The next moment at which the outcome can change without an event: the deadline, or earlier
    // the end of the quiet time or of the idle wait.
    Deadline wake = deadline;
    if (tracker_.event_time(document, event)) {
      if (wait_until != WaitUntil::NetworkIdle) co_return;
      if (tracker_.network_quiet()) {
        auto quiet_enough = tracker_.quiet_since() + kNetworkQuietTime;
        if (Clock::now() >= quiet_enough) co_return;
        wake = std::min(wake, quiet_enough);
      }
    }
    if (wait_until == WaitUntil::NetworkIdle && idle_wait_) {
      // Counted from the load event, or from the parsed document while no load event comes;
      // of the navigation's own document, then of its newest load of itself.
      std::optional<Clock::time_point> since;
      // The first time found wins, so the first document's own load event outranks its reloads,
      // which cannot push the end back. Example with an idle wait of 5 s: parsed at 1 s and loaded
      // at 2 s, the wait ends at 7 s; without a load event it ends at 6 s.
      for (const std::string* loaded : {&loader_id, &document}) {
        for (const char* name : {"load", "DOMContentLoaded"})
          if (!since) since = tracker_.event_time(*loaded, name);
      }
      if (since) {
        const Deadline enough = *since + *idle_wait_;
        if (Clock::now() >= enough) {
          taken_before_idle_ = true;
          co_return;
        }
        wake = std::min(wake, enough);
      }
    }
    try {
      co_await wait_for_change(wake);
    } catch (const runtime::Timeout&) {
      // Waking earlier than the deadline is just the cue to check again.
      if (Clock::now() >= deadline) throw;
    }
  }
}

// Gives the document's answer, or none for a move within the same document. Downloads, unchanged
// documents and answers that are no page come back as responses too; other failures and a time-out
// throw.
runtime::Awaitable<std::optional<Response>> Page::navigate_to(std::string url, int timeout_ms,
                                                              WaitUntil wait_until) {
  throw_if_unusable();
  // One deadline covers the release of the hold, the command and the wait together.
  const Deadline deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Released first, because on_event would stop the new load as it starts while holding_ is set.
  co_await release_hold(deadline);
  // Cleared before the command goes out: events of the new load can arrive ahead of the reply.
  tracker_.start();
  taken_before_idle_ = false;
  interception_.forget_refused_document();
  navigation_loader_id_.clear();

  try {
    json reply = co_await connection_->send("Page.navigate", {{"url", url}}, session_id_, deadline);
    std::string error_text = reply.value("errorText", std::string());
    std::string loader_id = reply.value("loaderId", std::string());
    if (reply.value("isDownload", false)) co_return tracker_.download_response(loader_id, url);
    if (!error_text.empty() && error_text != kHttpErrorWithoutBody) {
      // The browser treats a refused or unshown document as a failed navigation, so what was seen
      // of its answer is looked up before the error is thrown.
      if (const auto& unchanged = interception_.not_modified_document())
        co_return not_modified_response(*unchanged, url);
      if (auto viewer = tracker_.non_page_response()) co_return viewer;
      throw BrowserError(BrowserError::Kind::NavigationFailed, error_text + " at " + url);
    }
    if (loader_id.empty()) co_return std::nullopt;  // same document: nothing was loaded
    navigation_loader_id_ = loader_id;
    // Skipped for an error answer without a body: the browser shows its own error page, and the
    // answer itself is already with the tracker.
    if (error_text.empty()) co_await wait_for_lifecycle(loader_id, wait_until, deadline);
    if (auto viewer = tracker_.non_page_response()) {
      connection_->send_and_forget("Page.stopLoading", json::object(), session_id_);
      co_return viewer;
    }
    std::optional<Response> response = navigation_response(loader_id);
    // Held when the idle wait ran out on a document that kept loading itself again; otherwise it
    // could be replaced while it is read. taken_before_idle_ is set only after idle_wait_ was
    // found to have a value, which the line below relies on.
    if (response && taken_before_idle_ && tracker_.replaced_itself(loader_id)) {
      co_await hold_still();
      response->kept_navigating_ms = static_cast<int>(idle_wait_->count());
    }
    co_return response;
  } catch (const runtime::Timeout&) {
  } catch (const BrowserError& e) {
    // A time-out comes as runtime::Timeout from a wait or as a BrowserError from a command. Both
    // fall out of the handlers, since co_await is not allowed inside one and hold_still has to be
    // awaited below.
    if (e.browser_kind() != BrowserError::Kind::Timeout) throw;
  }
  // Waiting longer would not help a document that keeps loading itself again: it is taken as
  // it stands.
  std::optional<Response> restless;
  // If the reply never came the id is still empty, replaced_itself is false and the time-out is
  // thrown.
  if (wait_until == WaitUntil::NetworkIdle && tracker_.replaced_itself(navigation_loader_id_))
    restless = navigation_response(navigation_loader_id_);
  if (restless) {
    co_await hold_still();
    restless->kept_navigating_ms = timeout_ms;
    co_return restless;
  }
  connection_->send_and_forget("Page.stopLoading", json::object(), session_id_);
  throw BrowserError(BrowserError::Kind::Timeout, timeout_message(url, timeout_ms));
}

// `url`, the address asked for, stands in when the stored answer has none.
Response Page::not_modified_response(const NotModifiedDocument& answer, const std::string& url) {
  Response response;
  response.status = 304;
  response.url = answer.url.empty() ? url : answer.url;
  response.headers = answer.headers;
  return response;
}

std::optional<Response> Page::navigation_response(const std::string& loader_id) const {
  std::optional<Response> response = tracker_.response(loader_id);
  if (response) response->taken_before_idle = taken_before_idle_;
  return response;
}

runtime::Awaitable<void> Page::hold_still() {
  // With scripts off, no timer of the page starts another load, and every load that a refresh
  // tag starts is stopped as it starts. A load already on its way is let commit and be parsed:
  // stopped then, it would leave a document cut short.
  if (!scripts_disabled_) {
    connection_->send_and_forget("Emulation.setScriptExecutionDisabled", {{"value", true}},
                                 session_id_);
    // Notes that the hold switched scripts off, so that release_hold undoes just that.
    scripts_held_ = true;
  }
  holding_ = true;
  const Deadline grace = Clock::now() + kHoldGrace;
  // Both are needed: no load on its way, and the document now shown parsed. When the grace ends
  // first, the page is taken as it stands, without an error.
  while (tracker_.main_load_pending() || !tracker_.shown_parsed()) {
    throw_if_unusable();
    try {
      co_await wait_for_change(grace);
    } catch (const runtime::Timeout&) {
      co_return;
    }
  }
}

runtime::Awaitable<void> Page::release_hold(Deadline deadline) {
  holding_ = false;
  // Scripts that scripts_disabled_ marks as off were not switched off by the hold, so they stay
  // off.
  if (!scripts_held_) co_return;
  scripts_held_ = false;
  co_await connection_->send("Emulation.setScriptExecutionDisabled", {{"value", false}},
                             session_id_, deadline);
}

runtime::Awaitable<FetchedFile> Page::fetch_file(std::string url, size_t max_bytes, int timeout_ms,
                                                 RedirectCheck follow) {
  throw_if_unusable();
  const Deadline deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  try {
    co_return co_await interception_.fetch_file(url, max_bytes, deadline, std::move(follow));
  } catch (const runtime::Timeout&) {
    // The load is stopped so that it does not run on into whatever the tab does next.
    connection_->send_and_forget("Page.stopLoading", json::object(), session_id_);
    throw BrowserError(BrowserError::Kind::Timeout, timeout_message(url, timeout_ms));
  }
}

// Each call gets a new world, so globals that a script sets are out of reach of the next call;
// content() keeps one context id for that reason.
runtime::Awaitable<json> Page::evaluate(const std::string& expression) {
  int64_t context_id = co_await isolated_world();
  co_return co_await evaluate_in(context_id, expression);
}

// The protocol itself spells `grantUniveralAccess` this way; with the spelling corrected the
// browser would not know the parameter.
runtime::Awaitable<int64_t> Page::isolated_world() {
  throw_if_unusable();
  // A fresh isolated world per read: the page's own scripts cannot tamper with what we read,
  // and a world never outlives the document it was made for.
  json world = co_await connection_->send(
      "Page.createIsolatedWorld",
      {{"frameId", target_id_}, {"worldName", kIsolatedWorld}, {"grantUniveralAccess", true}},
      session_id_);
  co_return world.value("executionContextId", int64_t{0});
}

runtime::Awaitable<json> Page::evaluate_in(int64_t context_id, const std::string& expression) {
  throw_if_unusable();
  json reply = co_await connection_->send(
      "Runtime.evaluate",
      {{"expression", expression}, {"contextId", context_id}, {"returnByValue", true}},
      session_id_);
  // An exception in the script is a normal reply of the protocol, not a failed command, so it has
  // to be looked for here.
  if (reply.contains("exceptionDetails")) {
    const json& details = reply["exceptionDetails"];
    std::string text = details.value("text", std::string("exception"));
    if (details.contains("exception"))
      text += ": " + details["exception"].value("description", std::string());
    throw BrowserError(BrowserError::Kind::Protocol, "Evaluation failed: " + text);
  }
  // Moved out, not copied: the value may be a whole page of many megabytes.
  auto result = reply.find("result");
  // A script that yields undefined has no value field and gives a null json, so callers test the
  // type before they use it.
  if (result == reply.end() || !result->is_object()) co_return json();
  auto value = result->find("value");
  co_return value == result->end() ? json() : std::move(*value);
}

// A small page comes back as one string. A larger one gives its length and byte count and is read
// in pieces, in the same context, because the kept HTML is a global of that world.
runtime::Awaitable<std::string> Page::content() {
  int64_t context_id = co_await isolated_world();
  json value = co_await evaluate_in(context_id, content_script(content_piece_chars_));
  if (value.is_string()) co_return without_nul(std::move(value.get_ref<std::string&>()));
  if (!value.is_object()) co_return std::string();
  std::string html;
  // Enough for the whole text: a surrogate pair was counted as 6 bytes and takes 4 in UTF-8, other
  // characters are counted exactly.
  html.reserve(value.value("bytes", size_t{0}));
  co_await read_content_pieces(context_id, value.value("length", size_t{0}), html);
  co_return without_nul(std::move(html));
}

// Positions are UTF-16 units, and the next start is taken from the reply, since a piece may end
// one unit early. Example: length 10, pieces of 4 and a pair at units 3 and 4 give 0 to 3, 3 to 7
// and 7 to 10.
runtime::Awaitable<void> Page::read_content_pieces(int64_t context_id, size_t length,
                                                   std::string& html) {
  for (size_t start = 0; start < length;) {
    json piece =
        co_await evaluate_in(context_id, content_piece_script(start, content_piece_chars_));
    // A next start that does not lie beyond this one would keep the loop going forever.
    if (!piece.is_array() || piece.size() != 2 || !piece[0].is_string() ||
        !piece[1].is_number_unsigned() || piece[1].get<size_t>() <= start) {
      throw BrowserError(BrowserError::Kind::Protocol,
                         "The page changed while its HTML was being read");
    }
    html += piece[0].get_ref<const std::string&>();
    start = piece[1].get<size_t>();
  }
}

runtime::Awaitable<std::string> Page::title() {
  json value = co_await evaluate("document.title");
  co_return value.is_string() ? without_nul(std::move(value.get_ref<std::string&>()))
                              : std::string();
}

// Asked of the document itself, whereas main_url_ follows the events.
runtime::Awaitable<std::string> Page::url() {
  json value = co_await evaluate("location.href");
  co_return value.is_string() ? value.get<std::string>() : std::string();
}

// This differs from url() when the page has a base element; relative links resolve against it.
runtime::Awaitable<std::string> Page::base_url() {
  json value = co_await evaluate("document.baseURI");
  co_return value.is_string() ? value.get<std::string>() : std::string();
}

// The browser picks the cookies that apply to `url`, HttpOnly ones included, which a script in the
// page could not see. Two cookies give "a=1; b=2", none an empty string.
runtime::Awaitable<std::string> Page::cookie_header(const std::string& url) {
  throw_if_unusable();
  json reply =
      co_await connection_->send("Network.getCookies", {{"urls", json::array({url})}}, session_id_);
  std::string header;
  for (const auto& cookie : reply.value("cookies", json::array())) {
    if (!cookie.is_object()) continue;
    header += (header.empty() ? "" : "; ") + cookie.value("name", std::string()) + "=" +
              cookie.value("value", std::string());
  }
  co_return header;
}

// `set_cookie` may hold several header values, one per line, and each is stored with its own
// command, in order.
runtime::Awaitable<void> Page::store_cookies(const std::string& url,
                                             const std::string& set_cookie) {
  throw_if_unusable();
  size_t start = 0;
  // For "a=1\nb=2", 7 characters long, the starts are 0 and 4; then 8 ends the loop. An empty text
  // still hands one empty line to cookie_change.
  while (start <= set_cookie.size()) {
    size_t end = set_cookie.find('\n', start);
    if (end == std::string::npos) end = set_cookie.size();
    auto change = cookie_change(
        url, std::string_view(set_cookie).substr(start, end - start),
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    // Moved on before the `continue` below, which would otherwise repeat the same line forever.
    start = end + 1;
    if (!change) continue;
    try {
      co_await connection_->send(change->method, change->params, session_id_);
    } catch (const BrowserError& e) {
      // A refused cookie is skipped, but on a closed tab the remaining ones would fail as well.
      if (is_closed()) throw;
      // A cookie the store will not take from this URL is no cookie of the page's either.
      log::scraper_log.debug_with(
          [&] { return "Cookie not stored from " + url + ": " + e.what(); });
    }
  }
}

// Listeners run straight from on_event, for subframes too and before the waiters wake, so what
// they capture must stay valid as long as the page can get events.
void Page::on_frame_navigated(std::function<void(const FrameNavigation&)> listener) {
  frame_listeners_.push_back(std::move(listener));
}

runtime::Awaitable<std::string> Page::wait_for_url(
    std::function<bool(const std::string&)> predicate, int timeout_ms, WaitUntil wait_until) {
  const Deadline deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  throw_if_unusable();
  json tree =
      co_await connection_->send("Page.getFrameTree", json::object(), session_id_, deadline);
  // The tree fills in the URL of a page that loaded before it was watched; a URL known from events
  // is kept.
  if (main_url_.empty() && tree.contains("frameTree")) {
    const json& frame = tree["frameTree"]["frame"];
    main_url_ = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
  }
  const std::string timeout_message =
      "Timeout " + std::to_string(timeout_ms) + "ms exceeded waiting for URL";
  // Tested before the first wait, so a URL that already matches needs no event.
  while (!predicate(main_url_)) {
    throw_if_unusable();
    try {
      co_await wait_for_change(deadline);
    } catch (const runtime::Timeout&) {
      throw BrowserError(BrowserError::Kind::Timeout, timeout_message);
    }
  }
  // Copied, because main_url_ can change during the wait below and the caller is to get the URL
  // that matched.
  std::string matched = main_url_;
  // A document whose navigation was not seen (loaded before this page was watched) has no
  // loader to wait for; it is taken as it is.
  if (!main_loader_id_.empty()) {
    // main_loader_id_ goes in by reference, so a commit during the wait moves the wait on to the
    // new document.
    try {
      co_await wait_for_lifecycle(main_loader_id_, wait_until, deadline);
    } catch (const runtime::Timeout&) {
      throw BrowserError(BrowserError::Kind::Timeout, timeout_message);
    }
  }
  co_return matched;
}

runtime::Awaitable<void> Page::close() {
  if (closed_) co_return;
  try {
    // A browser too busy to answer within the grace gets the tab closed with the context or
    // the browser instead.
    co_await connection_->send("Target.closeTarget", {{"targetId", target_id_}}, {},
                               Clock::now() + kCloseGrace);
  } catch (const BrowserError&) {
    // Already gone with its context or the browser, or not answering: closed either way.
  }
  // Set whatever the browser said, so the destructor sends no second close; the wake-up lets
  // pending waits find the page closed and throw.
  closed_ = true;
  changed_.notify_all();
}

}  // namespace quarn::browser
