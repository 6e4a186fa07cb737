#include "browser/StorageRecorder.h"

#include <algorithm>

#include "browser/ScopedSessionHandler.h"

namespace quarn::browser {

namespace {

// What every followed session is asked for: each change to local storage as it happens, and
// the frames of other sites (which run apart from their page) paused at birth, so that they
// too are followed before they load.
std::vector<BrowserContext::Command> recording_commands() {
  return {{"Page.enable", json::object()},
          {"DOMStorage.enable", json::object()},
          {"Target.setAutoAttach",
           {{"autoAttach", true},
            {"waitForDebuggerOnStart", true},
            {"flatten", true},
            {"filter", json::array({{{"type", "iframe"}}, {{"exclude", true}}})}}}};
}

// The tab-wide options (size, focus) are the page's; a frame gets the rest, so that its own
// requests speak as the page's do.
bool applies_to_frames(const std::string& method) {
  return method != "Emulation.setDeviceMetricsOverride" &&
         method != "Emulation.setFocusEmulationEnabled";
}

// "http://host:port/" or "http://host:port/^0http://site": the origin is what precedes the
// path's slash.
std::string origin_of_storage_key(const std::string& key) {
  size_t scheme_end = key.find("://");
  if (scheme_end == std::string::npos) return {};
  size_t slash = key.find('/', scheme_end + 3);
  return key.substr(0, slash);
}

constexpr const char* kLocalStorageScript = "JSON.stringify(Object.entries(localStorage))";

// Stands in for every document the reading tab asks for: an empty page of that origin runs
// nothing of the site's and sends nothing to it.
json empty_page_answer(const json& paused) {
  return {{"requestId", paused.value("requestId", std::string())},
          {"responseCode", 200},
          {"responseHeaders", json::array({{{"name", "Content-Type"}, {"value", "text/html"}}})},
          {"body", ""}};
}

}  // namespace

StorageRecorder::StorageRecorder(BrowserContext& context)
    : context_(context), connection_(context.connection_) {
  context_.watch_popups([this](const std::string&, const std::string& session_id) {
    // Still paused: these commands are handled before the browser resumes it.
    listen(session_id);
    for (auto& [method, params] : recording_commands())
      connection_->send_and_forget(method, std::move(params), session_id);
  });
}

StorageRecorder::~StorageRecorder() {
  context_.watch_popups({});
  for (const std::string& session_id : sessions_) connection_->remove_session_handler(session_id);
  // Our own sessions must not outlive us: frames that would attach to them paused would wait
  // for a resume that nobody sends.
  for (const std::string& session_id : own_sessions_)
    connection_->send_and_forget("Target.detachFromTarget", {{"sessionId", session_id}});
}

runtime::Awaitable<void> StorageRecorder::follow(const Page& page) {
  // A session of our own beside the page's, so that the page's handling stays as it is.
  json attached = co_await connection_->send("Target.attachToTarget",
                                             {{"targetId", page.target_id()}, {"flatten", true}});
  std::string session_id = attached.value("sessionId", std::string());
  listen(session_id);
  own_sessions_.insert(session_id);
  // Answered by the page itself: recording is on before anything it loads next can store.
  for (auto& [method, params] : recording_commands())
    co_await connection_->send(method, std::move(params), session_id);
}

void StorageRecorder::listen(const std::string& session_id) {
  sessions_.insert(session_id);
  connection_->set_session_handler(
      session_id, [this, session_id](const std::string& method, const json& params) {
        on_event(session_id, method, params);
      });
}

void StorageRecorder::forget(const std::string& session_id) {
  connection_->remove_session_handler(session_id);
  sessions_.erase(session_id);
  own_sessions_.erase(session_id);
  frame_targets_.erase(session_id);
}

void StorageRecorder::on_event(const std::string& session_id, const std::string& method,
                               const json& params) {
  if (method.rfind("DOMStorage.", 0) == 0) {
    on_storage_event(method, params);
  } else if (method == "Page.frameNavigated") {
    const json& frame = params.contains("frame") ? params["frame"] : json::object();
    std::string origin = frame.value("securityOrigin", std::string());
    if (origin.rfind("http", 0) == 0) shown_origins_.insert(origin);
  } else if (method == "Page.domContentEventFired" && frame_targets_.count(session_id)) {
    read_frame_storage(session_id);
  } else if (method == "Target.attachedToTarget") {
    on_frame_attached(session_id, params);
  } else if (method == "Inspector.detached" ||
             (method == "Target.detachedFromTarget" &&
              params.value("sessionId", std::string()) == session_id)) {
    forget(session_id);  // what it recorded stays
  }
}

void StorageRecorder::on_frame_attached(const std::string& parent_session_id, const json& params) {
  std::string session_id = params.value("sessionId", std::string());
  const json& info = params.contains("targetInfo") ? params["targetInfo"] : json::object();
  bool paused = params.value("waitingForDebugger", false);
  if (info.value("type", std::string()) != "iframe") {
    // Not ours to follow: let it run, and let it go.
    if (paused)
      connection_->send_and_forget("Runtime.runIfWaitingForDebugger", json::object(), session_id);
    connection_->send_and_forget("Target.detachFromTarget", {{"sessionId", session_id}},
                                 parent_session_id);
    return;
  }
  listen(session_id);
  frame_targets_[session_id] = info.value("targetId", std::string());
  for (auto& [method, params] : BrowserContext::fixed_option_commands(context_.options())) {
    if (applies_to_frames(method))
      connection_->send_and_forget(method, std::move(params), session_id);
  }
  for (auto& [method, params] : recording_commands())
    connection_->send_and_forget(method, std::move(params), session_id);
  if (paused)
    connection_->send_and_forget("Runtime.runIfWaitingForDebugger", json::object(), session_id);
}

void StorageRecorder::on_storage_event(const std::string& method, const json& params) {
  const json& id = params.contains("storageId") ? params["storageId"] : json::object();
  if (!id.value("isLocalStorage", false)) return;
  std::string key = id.value("storageKey", std::string());
  std::string origin = id.value("securityOrigin", std::string());
  if (origin.empty()) origin = origin_of_storage_key(key);
  if (origin.rfind("http", 0) != 0) return;  // opaque and file origins cannot be seeded
  if (key.empty()) key = origin + "/";

  if (method == "DOMStorage.domStorageItemsCleared") {
    record_.clear(key, origin);
  } else if (method == "DOMStorage.domStorageItemRemoved") {
    record_.remove_item(key, origin, params.value("key", std::string()));
  } else if (method == "DOMStorage.domStorageItemAdded" ||
             method == "DOMStorage.domStorageItemUpdated") {
    record_.set_item(key, origin, params.value("key", std::string()),
                     params.value("newValue", std::string()));
  }
}

// A frame of another site runs in a process of its own, which the browser may start reporting
// on only after the frame's first scripts have run: what they stored never shows as an event.
// So once its document has loaded, the frame's area is read whole and reporting is asked for
// once more. Replies are handled as they are read, so the area read is exactly what the events
// that follow it change.
void StorageRecorder::read_frame_storage(const std::string& session_id) {
  connection_->send_and_forget("DOMStorage.enable", json::object(), session_id);
  std::weak_ptr<bool> alive = alive_;
  connection_->send_then("Storage.getStorageKey", {{"frameId", frame_targets_[session_id]}},
                         session_id, [this, alive, session_id](const json& result) {
                           std::string key = result.value("storageKey", std::string());
                           if (alive.expired() || key.empty()) return;
                           connection_->send_then(
                               "DOMStorage.getDOMStorageItems",
                               {{"storageId", {{"storageKey", key}, {"isLocalStorage", true}}}},
                               session_id, [this, alive, key](const json& items) {
                                 if (!alive.expired())
                                   replace_area(key, items.value("entries", json()));
                               });
                         });
}

void StorageRecorder::replace_area(const std::string& key, const json& entries) {
  std::string origin = origin_of_storage_key(key);
  if (origin.rfind("http", 0) != 0 || !entries.is_array()) return;
  record_.clear(key, origin);
  for (const auto& entry : entries) {
    if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string())
      record_.set_item(key, origin, entry[0].get<std::string>(), entry[1].get<std::string>());
  }
}

runtime::Awaitable<void> StorageRecorder::read_shown_origins() {
  std::set<std::string> origins = shown_origins_;
  origins.merge(record_.origins());
  if (origins.empty() || context_.is_closed()) co_return;
  std::unique_ptr<Page> page;  // closes its tab however this ends
  try {
    page = co_await context_.new_page();
    json attached = co_await connection_->send(
        "Target.attachToTarget", {{"targetId", page->target_id()}, {"flatten", true}});
    std::string session_id = attached.value("sessionId", std::string());
    // The handler lives in the connection, which therefore outlives every call of it: it
    // holds the connection by a plain pointer, and goes however the reading ends.
    Connection* connection = connection_.get();
    ScopedSessionHandler answering(
        connection_, session_id,
        [connection, session_id](const std::string& method, const json& params) {
          if (method == "Fetch.requestPaused")
            connection->send_and_forget("Fetch.fulfillRequest", empty_page_answer(params),
                                        session_id);
        });
    // A service worker that the site registered during the sign-in would answer the tab's
    // requests before they reach the interception below, and could pass them on to the site.
    co_await connection_->send("Network.setBypassServiceWorker", {{"bypass", true}},
                               page->session_id());
    co_await connection_->send("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}},
                               session_id);
    for (const std::string& origin : origins) co_await read_origin(*page, origin);
  } catch (const BrowserError&) {
    // The browser or the context went: what was recorded stands.
  }
}

runtime::Awaitable<void> StorageRecorder::read_origin(Page& page, const std::string& origin) {
  json value;
  try {
    co_await page.navigate(origin + "/", Page::kDefaultTimeoutMs, WaitUntil::DomContentLoaded);
    value = co_await page.evaluate(kLocalStorageScript);
  } catch (const BrowserError&) {
    if (page.is_closed()) throw;
    co_return;  // this origin cannot be read (its scheme, say): its record stands
  }
  json items = value.is_string() ? json::parse(value.get<std::string>(), nullptr, false) : json();
  replace_area(origin + "/", items);
}

StorageState StorageRecorder::merged_into(StorageState state) const {
  return record_.merged_into(std::move(state));
}

}  // namespace quarn::browser
