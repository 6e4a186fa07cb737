#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/Connection.h"
#include "browser/ContextOptions.h"
#include "browser/Page.h"
#include "browser/StorageState.h"

namespace quarn::browser {

class Browser;

// An isolated browser context (its own cookies and storage), like a private window.
// Destroying an open context disposes of it without waiting.
class BrowserContext {
 public:
  BrowserContext(Browser& browser, std::string context_id, ContextOptions options,
                 std::optional<StorageState> seed);
  ~BrowserContext();
  BrowserContext(const BrowserContext&) = delete;
  BrowserContext& operator=(const BrowserContext&) = delete;

  // Applies the context-wide settings and the seed's cookies.
  runtime::Awaitable<void> initialise();

  // Opens a tab with every option applied before its first navigation.
  runtime::Awaitable<std::unique_ptr<Page>> new_page();
  // Cookies plus the local storage of every origin open in one of the context's pages.
  runtime::Awaitable<StorageState> storage_state();
  runtime::Awaitable<void> close();
  bool is_closed() const { return closed_; }

  const std::string& id() const { return context_id_; }
  const ContextOptions& options() const { return options_; }

  struct Command {
    std::string method;
    json params;
  };
  // The commands that give a paused tab the context's fixed options, in order; every tab of
  // the context gets them before it may load anything, pop-ups included.
  static std::vector<Command> fixed_option_commands(const ContextOptions& options);

  using PopupWatcher =
      std::function<void(const std::string& target_id, const std::string& session_id)>;
  // Told of each pop-up (or tab the person opens) of a context that allows them, while it is
  // still paused with its fixed options sent; its session then stays attached and its events
  // go to whatever handler the watcher sets. An empty watcher ends the watching.
  void watch_popups(PopupWatcher watcher);

 private:
  friend class Page;
  friend class StorageRecorder;
  void forget(Page* page);
  runtime::Awaitable<void> prepare_page(Page& page);
  std::string seed_script() const;

  Browser& browser_;
  std::shared_ptr<Connection> connection_;
  std::string context_id_;
  ContextOptions options_;
  std::optional<StorageState> seed_;
  std::vector<Page*> pages_;
  bool closed_ = false;

  friend class Browser;
};

}  // namespace quarn::browser
