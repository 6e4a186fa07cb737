#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "browser/Connection.h"
#include "runtime/Awaitable.h"
#include "runtime/Waiter.h"

namespace quarn::browser {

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

// The answer a conditional document request got when the server said its copy is still
// current: no body came, the navigation was cancelled and the tab kept its document.
struct NotModifiedDocument {
  std::string url;
  std::map<std::string, std::string> headers;  // names lower-cased
};

// Judges each document request of a page's main frame, redirect hops included. Called on the
// loop's thread from the event handler: it must answer at once, without waiting.
using DocumentGate = std::function<DocumentVerdict(const std::string& url)>;

// Says whether fetch_file may follow a redirect from `from` to `location` (the Location header
// as sent, perhaps relative): nothing to follow it, or why it is not followed.
using RedirectCheck =
    std::function<std::optional<std::string>(const std::string& from, const std::string& location)>;

// The Fetch domain of one tab: the requests it holds at the network layer and how each is
// answered (blocked resource types, credentials requests, the document gate), and the file
// reads that take the interception over for a while. Owned by its Page, which hands it the
// tab's Fetch events and whose wait list it wakes. Used from the loop's thread only.
class RequestInterception {
 public:
  // `changed` is the page's wait list, woken for every event of the tab; `throw_if_unusable`
  // raises the page's BrowserError once the tab has closed or crashed.
  RequestInterception(Connection& connection, std::string session_id, std::string main_frame_id,
                      runtime::WaitList& changed, std::function<void()> throw_if_unusable);
  RequestInterception(const RequestInterception&) = delete;
  RequestInterception& operator=(const RequestInterception&) = delete;

  // See Page::intercept_requests and Page::set_document_gate.
  runtime::Awaitable<void> intercept_requests(bool cancel_auth, std::set<std::string> blocked);
  runtime::Awaitable<void> set_document_gate(DocumentGate gate);
  // The first document request that the gate held back since forget_refused_document.
  const std::optional<RefusedDocument>& refused_document() const { return refused_document_; }
  // A navigation begins: what the gate refused before is no longer its concern.
  void forget_refused_document() {
    refused_document_.reset();
    not_modified_.reset();
  }

  // The next main-frame document request (the one a navigation starts with, not its redirect
  // hops) goes out with `headers` added, and its answer is looked at: a 304 is not shown but
  // kept as not_modified_document. Empty headers: no conditional request.
  runtime::Awaitable<void> request_next_document_with(std::map<std::string, std::string> headers);
  const std::optional<NotModifiedDocument>& not_modified_document() const { return not_modified_; }

  // Answers a Fetch event of the tab.
  void on_event(const std::string& method, const json& params);

  // The work of Page::fetch_file, which has checked the tab first. Waiting for the answer past
  // `deadline` raises runtime::Timeout, which the page turns into its navigation time-out.
  runtime::Awaitable<FetchedFile> fetch_file(std::string url, size_t max_bytes, Deadline deadline,
                                             RedirectCheck follow);

 private:
  // A fetch_file in progress: the main document's answer held by the Fetch domain, or why
  // there will be none.
  struct FileFetch {
    int number = 0;
    std::optional<json> paused;
    std::optional<std::string> failure;
  };

  // Sends Fetch.enable with the patterns that the interception and the gate need.
  runtime::Awaitable<void> enable_interception();
  // Answers a request held at its request stage: refused for a blocked type or by the gate.
  void answer_paused_request(const json& params);
  // Sends the held main-frame document request on with the conditional headers, asking to
  // see its answer.
  void continue_conditionally(const json& params);
  // Answers the held answer of the conditional request: a 304 ends the navigation.
  void answer_conditional_response(const json& params);
  // Starts the navigation of file fetch `number`, whose reply tells of a failure before any
  // answer.
  void navigate_for_file(const std::string& url, int number);
  // Answers one document answer held for fetch_file: the file read from it, or nothing when it
  // is a redirect that is followed (its target is held in turn).
  runtime::Awaitable<std::optional<FetchedFile>> answer_held_file(const json& paused,
                                                                  const std::string& url,
                                                                  size_t max_bytes,
                                                                  Deadline deadline,
                                                                  const RedirectCheck& follow);
  // Lets the held redirect go on to its target, or fails it unsent when `follow` refuses it.
  void follow_redirect(const json& paused, const json& request, const std::string& url,
                       const std::string& location, const RedirectCheck& follow);
  // Reads the held answer's body into `file`, then cancels the answer.
  runtime::Awaitable<void> read_held_body(const json& request, size_t max_bytes, Deadline deadline,
                                          FetchedFile& file);
  runtime::Awaitable<std::string> read_stream(const std::string& handle, size_t max_bytes,
                                              bool& truncated, Deadline deadline);

  Connection& connection_;
  std::string session_id_;
  std::string main_frame_id_;
  runtime::WaitList& changed_;
  std::function<void()> throw_if_unusable_;

  std::set<std::string> blocked_types_;
  bool cancel_auth_ = false;
  DocumentGate document_gate_;
  std::optional<RefusedDocument> refused_document_;
  bool documents_held_ = false;  // Fetch holds main-frame documents for conditional requests
  std::map<std::string, std::string> conditional_headers_;
  std::string conditional_request_id_;
  std::optional<NotModifiedDocument> not_modified_;
  std::optional<FileFetch> file_fetch_;
  int file_fetches_ = 0;
  // Expires with the page, which this goes with: a reply handler that outlives it finds so and
  // does nothing.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace quarn::browser
