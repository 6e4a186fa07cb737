#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/Connection.h"
#include "browser/NavigationTracker.h"
#include "browser/RequestInterception.h"
#include "browser/Response.h"
#include "runtime/Waiter.h"

namespace quarn::browser {

class BrowserContext;

enum class WaitUntil {
  Load,              // the load event
  DomContentLoaded,  // the document has been parsed
  NetworkIdle        // loaded, and no network activity for 500 ms
};

struct FrameNavigation {
  std::string frame_id;
  std::string url;
  bool main_frame = false;
};

// One browser tab, attached over its own DevTools session. Used from the loop's thread only.
// Destroying an open page closes its tab without waiting.
class Page {
 public:
  static constexpr int kDefaultTimeoutMs = 30000;
  static constexpr WaitUntil kDefaultWaitUntil = WaitUntil::Load;
  static constexpr std::chrono::milliseconds kNetworkQuietTime{500};
  // How long closing a tab may take before it is left to its context or browser.
  static constexpr std::chrono::seconds kCloseGrace{3};

  Page(std::shared_ptr<Connection> connection, std::string target_id, std::string session_id,
       int number);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Turns the page's events on; called while the new tab is still paused.
  runtime::Awaitable<void> enable();
  // Holds requests at the network layer: with `cancel_auth`, every credentials request of the
  // page's documents is refused, so that the server's answer itself (a 401 page, say) arrives
  // as it would for a browser with nobody to ask; requests of the `blocked` resource types
  // ("image", as ContextOptions names them) are refused outright.
  runtime::Awaitable<void> intercept_requests(bool cancel_auth, std::set<std::string> blocked);
  // From now on every document request of the main frame (each redirect hop, a script's or a
  // refresh's navigation) is put to `gate` before it is sent; one it does not allow is failed
  // unsent, and the navigation fails with it (see refused_document).
  runtime::Awaitable<void> set_document_gate(DocumentGate gate);
  // The first document request that the gate held back since the last navigation began.
  const std::optional<RefusedDocument>& refused_document() const {
    return interception_.refused_document();
  }
  // The next navigation's document request goes out with `headers` added (If-None-Match,
  // If-Modified-Since), its redirect hops without. When the server answers 304 Not Modified,
  // navigate returns that answer (status 304, its headers) at once and the tab keeps the
  // document it showed. Empty: the next navigation asks plainly.
  runtime::Awaitable<void> request_next_document_with(std::map<std::string, std::string> headers) {
    return interception_.request_next_document_with(std::move(headers));
  }
  // Ends every network-idle wait at most this long after the load event (or DOMContentLoaded).
  void set_idle_wait(std::optional<std::chrono::milliseconds> idle_wait) { idle_wait_ = idle_wait; }
  // Tells the page that its context runs no scripts, so that a page held still (see navigate)
  // is handed back as the context set it.
  void set_scripts_disabled(bool disabled) { scripts_disabled_ = disabled; }

  // True when the tab's renderer answers a trivial evaluation within `deadline`; a renderer
  // that runs a script without end does not, and the tab is then marked unresponsive.
  runtime::Awaitable<bool> responds_within(std::chrono::milliseconds deadline);
  // True once responds_within found the renderer stuck: only a new page is of use then.
  bool is_unresponsive() const { return unresponsive_; }

  // Loads `url`. Returns the main document's final response after redirects, or nothing when
  // there was none (about:blank, a same-document navigation). A document that does not render
  // as a page is returned as soon as its response arrives, its loading stopped: a viewer's
  // shell never tells anything of the document, and a PDF viewer never lets the network rest.
  // A download is returned at its answer too (`downloaded`); the tab keeps its document.
  // A document that keeps replacing itself with a new load of its own address (a script that
  // sets location.href to itself, a refresh to itself) is waited for in its newest load; when a
  // network-idle wait runs out (the time-out, or the idle-wait limit) while it still does, it
  // is returned as it stands (`kept_navigating_ms`) and held still: its scripts and its
  // loading are stopped until the tab's next navigation, so that it can be read.
  // Raises BrowserError when the browser cannot load the URL, when the page closes or crashes, or
  // on the time-out.
  runtime::Awaitable<std::optional<Response>> navigate(std::string url,
                                                       int timeout_ms = kDefaultTimeoutMs,
                                                       WaitUntil wait_until = kDefaultWaitUntil) {
    return navigate_to(std::move(url), timeout_ms, wait_until);
  }

  // Reads a file (a robots.txt, a sitemap) as this tab would load it as a document, so with the
  // context's user agent, its cookies and a first-party request: the navigation is held by the
  // Fetch domain once its answer has arrived, the body is read from it as a stream (at most
  // `max_bytes`, whatever its type, even one the browser would download), and the navigation
  // is then cancelled, so the tab never shows it. Each redirect is put to `follow` (every one
  // is followed without it) before its target is asked; one it refuses ends the read unsent.
  // Any HTTP status is an answer; no answer at all, or a refused redirect, raises BrowserError
  // (NavigationFailed, or Timeout). Meant for a tab kept for this, whose Fetch interception it
  // takes over.
  runtime::Awaitable<FetchedFile> fetch_file(std::string url, size_t max_bytes, int timeout_ms,
                                             RedirectCheck follow = {});

  // The serialised HTML of the current document, doctype included. A page larger than one
  // piece (kContentPieceChars) comes in pieces of that size, read into the one string
  // returned, so that no message and no parse of one ever holds the whole page beside it.
  runtime::Awaitable<std::string> content();
  static constexpr size_t kContentPieceChars = 4u * 1024 * 1024;  // UTF-16 code units
  // Smaller pieces, so that a test shows the seams between pieces on a page of a few pieces
  // rather than of megabytes.
  void set_content_piece_chars(size_t chars) { content_piece_chars_ = chars; }
  runtime::Awaitable<std::string> title();
  runtime::Awaitable<std::string> url();
  // What the document's relative links resolve against (`document.baseURI`): its address after
  // redirects, or where its <base href> points.
  runtime::Awaitable<std::string> base_url();
  // The Cookie header a request of `url` from this tab would carry: every cookie of its context
  // whose domain, path and Secure flag match the URL, as "name=value; name=value"; empty when
  // none does. Raises BrowserError when the tab is gone.
  runtime::Awaitable<std::string> cookie_header(const std::string& url);
  // Stores in the tab's context what the Set-Cookie lines (`set_cookie`: one or more, joined by
  // newlines) of an answer to a request of `url` that the browser did not make ask for, as the
  // browser would have stored them itself. A line the store refuses changes nothing.
  runtime::Awaitable<void> store_cookies(const std::string& url, const std::string& set_cookie);
  // Runs `expression` in an isolated world of the page and returns its JSON value.
  runtime::Awaitable<json> evaluate(const std::string& expression);

  // Called for every navigation of the main frame and of child frames in this tab.
  void on_frame_navigated(std::function<void(const FrameNavigation&)> listener);
  // Waits until the main frame's URL satisfies `predicate`, then until its document has reached
  // `wait_until`, all within `timeout_ms`; returns the URL that matched.
  runtime::Awaitable<std::string> wait_for_url(std::function<bool(const std::string&)> predicate,
                                               int timeout_ms,
                                               WaitUntil wait_until = kDefaultWaitUntil);
  // The main frame's URL as the last navigation event gave it (no round trip to the page, so
  // it answers even while the next document is loading).
  const std::string& main_frame_url() const { return main_url_; }

  // True once the tab is gone: closed by us, by the user, by the page, or with the browser.
  bool is_closed() const { return closed_; }
  // True once the tab's renderer has crashed; only a new page is of use then.
  bool has_crashed() const { return crashed_; }
  // The last navigation's main document response when that document has replaced the previous
  // one but its body has not finished arriving (a server that holds the rest back, say).
  std::optional<Response> partial_document_response() const;
  // The last navigation's main document response when that document (or its newest load of
  // itself) is the one shown and has been parsed, whatever its wait came to.
  std::optional<Response> parsed_document_response() const {
    return tracker_.parsed_response(navigation_loader_id_);
  }
  runtime::Awaitable<void> close();

  const std::string& target_id() const { return target_id_; }
  const std::string& session_id() const { return session_id_; }
  // A small number that identifies the page in log lines.
  int number() const { return number_; }

 private:
  runtime::Awaitable<std::optional<Response>> navigate_to(std::string url, int timeout_ms,
                                                          WaitUntil wait_until);
  void on_event(const std::string& method, const json& params);
  // A new isolated world of the main frame: its execution context.
  runtime::Awaitable<int64_t> isolated_world();
  runtime::Awaitable<json> evaluate_in(int64_t context_id, const std::string& expression);
  runtime::Awaitable<void> read_content_pieces(int64_t context_id, size_t length,
                                               std::string& html);
  void throw_if_unusable() const;
  runtime::Awaitable<void> wait_for_change(Deadline deadline);
  // The answer of a conditional navigation that the server said is still current.
  static Response not_modified_response(const NotModifiedDocument& answer, const std::string& url);
  // The answer of the navigation's document, with what its wait found.
  std::optional<Response> navigation_response(const std::string& loader_id) const;
  // Stops the page's scripts and its loading until the next navigation.
  runtime::Awaitable<void> hold_still();
  runtime::Awaitable<void> release_hold(Deadline deadline);
  runtime::Awaitable<void> wait_for_lifecycle(const std::string& loader_id, WaitUntil wait_until,
                                              Deadline deadline);

  friend class BrowserContext;

  std::shared_ptr<Connection> connection_;
  BrowserContext* owner_ = nullptr;  // forgets this page when it goes
  std::string target_id_;
  std::string session_id_;
  int number_;

  bool closed_ = false;
  bool crashed_ = false;
  bool unresponsive_ = false;
  bool taken_before_idle_ = false;
  size_t content_piece_chars_ = kContentPieceChars;
  bool scripts_disabled_ = false;  // by the context
  bool holding_ = false;           // held still: every new load of the main frame is stopped
  bool scripts_held_ = false;      // scripts stopped by hold_still
  std::optional<std::chrono::milliseconds> idle_wait_;
  std::string main_url_;
  std::string main_loader_id_;        // the main frame's current document
  std::string navigation_loader_id_;  // the document the last navigation asked for
  NavigationTracker tracker_;
  std::vector<std::function<void(const FrameNavigation&)>> frame_listeners_;
  runtime::WaitList changed_;
  // The tab's Fetch domain; made after what it is handed, and gone before it.
  RequestInterception interception_;
};

}  // namespace quarn::browser
