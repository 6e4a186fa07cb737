#pragma once

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/CollectionEntry.h"
#include "gui/PortalThread.h"
#include "gui/UiPoster.h"
#include "gui/WindowOptions.h"
#include "job/JobRunner.h"

namespace quarn::gui {

class StartStopButtons;
class WindowLayout;

// The portal session: sign-in and refresh, the delayed collection search, the picker, Clear,
// Logout and the mode switches (discovery mode, advanced settings, custom login), with the
// access token and the chosen collection.
//
// UI thread only, except handle_login_success and handle_search_results, which any thread may
// call: they only post, and the posted call does the work.
class SessionControls : public QObject {
 public:
  using LineCallback = std::function<void(const std::string&)>;

  // `log` and `handle_error` post; `handle_error` is the window's error path, given to every
  // sign-in and search thread.
  SessionControls(const WindowOptions& options, WindowLayout& widgets, StartStopButtons& buttons,
                  UiPoster::Handle poster, LineCallback log, LineCallback handle_error);

  // ---- Posting operations: any thread ----
  void handle_login_success(const std::string& token, std::vector<CollectionEntry> collections);
  void handle_search_results(std::vector<CollectionEntry> collections);

  // ---- Operations of the controls: UI thread ----
  void start_login_process();
  void refresh_collections();
  void toggle_upload_data_section();
  void toggle_advanced_settings();
  void toggle_custom_login();
  void on_collection_selected();
  // A saved job's collection: chosen now when the picker lists it, else when a list that holds
  // it arrives.
  void prefer_collection(const CollectionEntry& entry);
  void on_search_change();
  void perform_search(const std::string& search_term);
  void clear_search();
  void logout();
  void invalidate_token();
  // Stops the portal thread in the `worker` slot, if any, and empties the slot.
  void stop_worker();

  // ---- State, for the job controls and for tests ----
  const std::optional<std::string>& current_token() const { return current_token_; }
  const std::optional<CollectionEntry>& current_collection() const { return current_collection_; }
  bool discovery_mode() const;
  // The browser state of the jobs' sign-ins to target sites, which Logout forgets.
  const std::shared_ptr<job::SignInState>& sign_in_state() const { return sign_in_state_; }
  // The delayed search: pending while it is active.
  const QTimer& search_timer() const { return search_timer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void connect_controls();
  void apply_login_success(const std::string& token,
                           const std::vector<CollectionEntry>& collections);
  void apply_search_results(const std::vector<CollectionEntry>& collections);
  // The picker's choices: one per display text, at the place of its first entry and holding the
  // last. Returns whether there is any.
  bool fill_picker(const std::vector<CollectionEntry>& collections);
  void select_choice();
  void forget_choice_for_now();
  void empty_picker();
  bool has_token() const;
  void start_login_thread();
  void start_search_thread(const std::string& search_term);

  WindowLayout& widgets_;
  StartStopButtons& buttons_;
  UiHandle<SessionControls> self_;
  LineCallback log_;
  LineCallback handle_error_;
  std::filesystem::path browser_directory_;
  bool portal_threads_;
  std::function<void(portal::SignInOptions&)> adjust_sign_in_;

  std::optional<std::string> current_token_;
  std::shared_ptr<job::SignInState> sign_in_state_ = std::make_shared<job::SignInState>();
  std::optional<CollectionEntry> current_collection_;
  // The choice of a picker emptied by a reload, restored when the new list holds it.
  std::optional<CollectionEntry> kept_choice_;
  std::optional<PortalThread> worker_;
  QTimer search_timer_;  // _search_timer
  std::string pending_search_;
};

}  // namespace quarn::gui
