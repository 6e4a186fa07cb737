#include "browser/Browser.h"

#include "runtime/Clock.h"
#include "runtime/Errors.h"

namespace quarn::browser {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kAttachTimeout{30};
constexpr std::chrono::seconds kCloseTimeout{5};
}  // namespace

Browser::Browser(std::shared_ptr<ChromiumProcess> process, boost::asio::any_io_executor executor)
    : process_(std::move(process)) {
  connection_ = std::make_shared<Connection>(executor, process_->take_command_fd(),
                                             process_->take_message_fd());
  connection_->set_browser_handler(
      [this](const std::string& method, const json& params) { on_browser_event(method, params); });
  connection_->start();
}

Browser::~Browser() {
  connection_->set_browser_handler({});
  connection_->close("Browser has been closed");
  process_->kill_all();
}

runtime::Awaitable<void> Browser::connect() {
  json info = co_await connection_->send("Browser.getVersion");
  version_ = info.value("product", std::string());
  // Every new tab, ours or a pop-up, arrives attached and paused, so nothing loads before its
  // options are applied. Only pages are wanted; the browser's own UI targets are not.
  co_await connection_->send("Target.setAutoAttach",
                             {{"autoAttach", true},
                              {"waitForDebuggerOnStart", true},
                              {"flatten", true},
                              {"filter", json::array({{{"type", "page"}}, {{"exclude", true}}})}});
}

void Browser::on_browser_event(const std::string& method, const json& params) {
  if (method == "Target.attachedToTarget") {
    // Only targets paused at birth are new; an explicit attach is somebody's own business.
    if (!params.value("waitingForDebugger", false)) return;
    const json& info = params.contains("targetInfo") ? params["targetInfo"] : json::object();
    Attached attached{params.value("sessionId", std::string()),
                      info.value("browserContextId", std::string())};
    std::string target_id = info.value("targetId", std::string());
    unclaimed_[target_id] = attached;
    // A tab we asked for is claimed when its creation answers; anything else that appears
    // while no creation is under way is a pop-up.
    if (creates_in_flight_ == 0) release_unclaimed_targets();
  }
  attached_changed_.notify_all();
}

void Browser::release_unclaimed_targets() {
  for (auto& [target_id, attached] : unclaimed_) {
    auto options = context_options_.find(attached.context_id);
    // A pop-up's first request must already speak as the context's pages do. The browser handles a
    // session's commands in order, so the options are in place when the resume arrives.
    if (options != context_options_.end()) {
      for (auto& [method, params] : BrowserContext::fixed_option_commands(options->second))
        connection_->send_and_forget(method, std::move(params), attached.session_id);
    }
    bool allowed =
        options != context_options_.end() && options->second.popups == PopupPolicy::Allow;
    auto watcher = allowed ? popup_watchers_.find(attached.context_id) : popup_watchers_.end();
    bool watched = watcher != popup_watchers_.end();
    if (watched) watcher->second(target_id, attached.session_id);  // before it runs
    // A pop-up stays paused until resumed, and its opener may wait on it: resume it first.
    connection_->send_and_forget("Runtime.runIfWaitingForDebugger", json::object(),
                                 attached.session_id);
    if (!allowed) {
      connection_->send_and_forget("Target.closeTarget", {{"targetId", target_id}});
    } else if (!options->second.emulation && !watched) {
      connection_->send_and_forget("Target.detachFromTarget", {{"sessionId", attached.session_id}});
    }
    // Otherwise the session stays: the options last only while somebody is attached. Its
    // events go to the watcher's handler, or, unwatched, find none and are dropped.
  }
  unclaimed_.clear();
}

runtime::Awaitable<std::pair<std::string, std::string>> Browser::create_target(
    BrowserContext& context) {
  ++creates_in_flight_;
  struct InFlight {
    Browser* browser;
    ~InFlight() {
      if (--browser->creates_in_flight_ == 0) browser->release_unclaimed_targets();
    }
  } in_flight{this};

  json created = co_await connection_->send(
      "Target.createTarget", {{"url", "about:blank"}, {"browserContextId", context.id()}});
  std::string target_id = created.value("targetId", std::string());
  const auto deadline = Clock::now() + kAttachTimeout;
  while (!unclaimed_.count(target_id)) {
    if (connection_->closed())
      throw BrowserError(BrowserError::Kind::BrowserGone, connection_->close_reason());
    try {
      co_await attached_changed_.wait(deadline);
    } catch (const runtime::Timeout&) {
      throw BrowserError(BrowserError::Kind::Timeout, "Timed out waiting for a new page to attach");
    }
  }
  std::string session_id = unclaimed_[target_id].session_id;
  unclaimed_.erase(target_id);
  co_return std::pair{target_id, session_id};
}

runtime::Awaitable<std::unique_ptr<BrowserContext>> Browser::create_context(
    ContextOptions options, std::optional<StorageState> seed) {
  json created =
      co_await connection_->send("Target.createBrowserContext", {{"disposeOnDetach", true}});
  std::string context_id = created.value("browserContextId", std::string());
  context_options_[context_id] = options;
  auto context =
      std::make_unique<BrowserContext>(*this, context_id, std::move(options), std::move(seed));
  co_await context->initialise();
  co_return context;
}

runtime::Awaitable<void> Browser::close() {
  if (closed_) co_return;
  closed_ = true;
  try {
    co_await connection_->send("Browser.close", json::object(), {}, Clock::now() + kCloseTimeout);
  } catch (const BrowserError&) {
    // Gone already, or not answering: it is killed below either way.
  }
  const auto deadline = Clock::now() + kCloseTimeout;
  while (!process_->has_exited() && Clock::now() < deadline) co_await runtime::sleep_for(0.02);
  connection_->close("Browser has been closed");
  process_->kill_all();
}

}  // namespace quarn::browser
