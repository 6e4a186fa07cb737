#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "browser/BrowserContext.h"
#include "browser/ChromiumProcess.h"
#include "browser/Connection.h"
#include "runtime/Waiter.h"

namespace quarn::browser {

// One running Chromium and its DevTools connection. Destroying it kills the browser's
// process group at once; close() asks the browser to exit first.
class Browser {
 public:
  Browser(std::shared_ptr<ChromiumProcess> process, boost::asio::any_io_executor executor);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Checks that the browser answers and sets up target discovery.
  runtime::Awaitable<void> connect();

  runtime::Awaitable<std::unique_ptr<BrowserContext>> new_context(
      ContextOptions options = {}, std::optional<StorageState> seed = std::nullopt) {
    return create_context(std::move(options), std::move(seed));
  }
  runtime::Awaitable<void> close();

  bool is_connected() const { return !connection_->closed(); }
  pid_t pid() const { return process_->pid(); }
  const std::string& version() const { return version_; }

 private:
  friend class BrowserContext;

  struct Attached {
    std::string session_id;
    std::string context_id;
  };

  runtime::Awaitable<std::unique_ptr<BrowserContext>> create_context(
      ContextOptions options, std::optional<StorageState> seed);
  void on_browser_event(const std::string& method, const json& params);
  // Creates a tab in `context` and waits until it is attached, paused before its first load.
  runtime::Awaitable<std::pair<std::string, std::string>> create_target(BrowserContext& context);
  void release_unclaimed_targets();

  std::shared_ptr<ChromiumProcess> process_;
  std::shared_ptr<Connection> connection_;
  std::string version_;
  std::unordered_map<std::string, Attached> unclaimed_;  // target id -> attached, still paused
  std::unordered_map<std::string, ContextOptions> context_options_;  // context id -> options
  std::unordered_map<std::string, BrowserContext::PopupWatcher> popup_watchers_;  // by context id
  int creates_in_flight_ = 0;
  int next_page_number_ = 1;
  runtime::WaitList attached_changed_;
  bool closed_ = false;
};

}  // namespace quarn::browser
