#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "browser/Connection.h"
#include "runtime/Waiter.h"

namespace quarn::browser {

class BrowserContext;

enum class WaitUntil {
  Load,              // the load event
  DomContentLoaded,  // the document has been parsed
  NetworkIdle        // loaded, and no network activity for 500 ms
};

// The final answer of a navigation, after redirects.
struct Response {
  int status = 0;
  std::string url;
  std::string mime_type;  // as the browser took it: the Content-Type's, or what it sniffed
  // The network error that cut the document's body short (the connection closed before the
  // announced length, a chunked body broken off); empty when the body arrived or still arrives.
  std::string body_error;
  // True when the network-idle wait was cut at the page's idle-wait limit.
  bool taken_before_idle = false;
  // The response's headers, names lower-cased; several of one name joined by newlines.
  std::map<std::string, std::string> headers;

  // False for a document the browser hands to a viewer or a download (a PDF, an image, a
  // video, an archive) rather than parsing it into a page of its own: markup, XML, SVG, JSON
  // and every text type are pages. An unknown type counts as a page.
  bool renders_as_page() const;
};

// A file read by Page::fetch_file.
struct FetchedFile {
  int status = 0;
  std::string url;           // after redirects
  std::string content_type;  // the Content-Type header as sent, or empty
  std::string body;          // as received, any Content-Encoding already undone by the browser
  bool truncated = false;    // longer than asked for: the rest was never read

  bool operator==(const FetchedFile&) const = default;
};

// What a page's gate says of a document request of its main frame before it is sent.
enum class DocumentVerdict {
  Allow,
  Refuse,  // never to be requested
  Unknown  // the gate cannot tell yet: refused for now, its owner may find out and load again
};

// A main-frame document request that the gate did not let through (a redirect's target, say).
struct RefusedDocument {
  std::string url;
  DocumentVerdict verdict = DocumentVerdict::Refuse;
};

// Judges each document request of a page's main frame, redirect hops included. Called on the
// loop's thread from the event handler: it must answer at once, without waiting.
using DocumentGate = std::function<DocumentVerdict(const std::string& url)>;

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
  // as it would for a browser with nobody to ask; requests of the `blocked` resource types are
  // refused outright.
  runtime::Awaitable<void> intercept_requests(bool cancel_auth, std::set<std::string> blocked);
  // From now on every document request of the main frame (each redirect hop, a script's or a
  // refresh's navigation) is put to `gate` before it is sent; one it does not allow is failed
  // unsent, and the navigation fails with it (see refused_document).
  runtime::Awaitable<void> set_document_gate(DocumentGate gate);
  // The first document request that the gate held back since the last navigation began.
  const std::optional<RefusedDocument>& refused_document() const { return refused_document_; }
  // Ends every network-idle wait at most this long after the load event (or DOMContentLoaded).
  void set_idle_wait(std::optional<std::chrono::milliseconds> idle_wait) { idle_wait_ = idle_wait; }

  // True when the tab's renderer answers a trivial evaluation within `deadline`; a renderer
  // that runs a script without end does not, and the tab is then marked unresponsive.
  runtime::Awaitable<bool> responds_within(std::chrono::milliseconds deadline);
  // True once responds_within found the renderer stuck: only a new page is of use then.
  bool is_unresponsive() const { return unresponsive_; }

  // Loads `url`. Returns the main document's final response after redirects, or nothing when
  // there was none (about:blank, a same-document navigation). A document that does not render
  // as a page is returned as soon as its response arrives, its loading stopped: a viewer's
  // shell never tells anything of the document, and a PDF viewer never lets the network rest.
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
  // is then cancelled, so the tab never shows it. Redirects are followed. Any HTTP status is
  // an answer; no answer at all raises BrowserError (NavigationFailed, or Timeout). Meant for
  // a tab kept for this, whose Fetch interception it takes over.
  runtime::Awaitable<FetchedFile> fetch_file(std::string url, size_t max_bytes, int timeout_ms);

  // The serialised HTML of the current document, doctype included. A page larger than
  // kContentPieceChars comes in pieces of that size, read into the one string returned, so
  // that no message and no parse of one ever holds the whole page beside it.
  runtime::Awaitable<std::string> content();
  static constexpr size_t kContentPieceChars = 4u * 1024 * 1024;  // UTF-16 code units
  runtime::Awaitable<std::string> title();
  runtime::Awaitable<std::string> url();
  // What the document's relative links resolve against (`document.baseURI`): its address after
  // redirects, or where its <base href> points.
  runtime::Awaitable<std::string> base_url();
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
  void on_network_event(const std::string& method, const json& params);
  void on_fetch_event(const std::string& method, const json& params);
  // Answers a request held at its request stage: refused for a blocked type or by the gate.
  void answer_paused_request(const json& params);
  // Sends Fetch.enable with the patterns that the interception and the gate need.
  runtime::Awaitable<void> enable_interception();
  runtime::Awaitable<std::string> read_stream(const std::string& handle, size_t max_bytes,
                                              bool& truncated, Deadline deadline);
  void throw_if_unusable() const;
  runtime::Awaitable<void> wait_for_change(Deadline deadline);
  // This navigation's main document response when it is not a page (see Response).
  std::optional<Response> viewer_document() const;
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
  std::optional<std::chrono::milliseconds> idle_wait_;
  std::set<std::string> blocked_types_;
  bool cancel_auth_ = false;
  DocumentGate document_gate_;
  std::optional<RefusedDocument> refused_document_;
  std::string main_url_;
  std::string main_loader_id_;        // the main frame's current document
  std::string navigation_loader_id_;  // the document the last navigation asked for
  // Loader id -> lifecycle event -> when it first arrived.
  std::unordered_map<std::string, std::map<std::string, std::chrono::steady_clock::time_point>>
      lifecycle_;
  std::unordered_map<std::string, std::string> body_errors_;      // request id -> network error
  std::unordered_map<std::string, Response> document_responses_;  // request id -> response
  std::unordered_set<std::string> documents_finished_;            // request ids, body complete
  std::unordered_set<std::string> requests_in_flight_;
  std::chrono::steady_clock::time_point quiet_since_;
  std::vector<std::function<void(const FrameNavigation&)>> frame_listeners_;
  runtime::WaitList changed_;

  // A fetch_file in progress: the main document's answer held by the Fetch domain, or why
  // there will be none.
  struct FileFetch {
    int number = 0;
    std::optional<json> paused;
    std::optional<std::string> failure;
  };
  std::optional<FileFetch> file_fetch_;
  int file_fetches_ = 0;
};

}  // namespace quarn::browser
