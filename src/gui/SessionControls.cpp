/*
 * Holds the access token and the chosen collection, and sets the picker, Start, Stop and Logout to
 * match. A sign-in, refresh or search runs on a portal thread; its result is posted back to the UI
 * thread, where an apply method refills the picker and settles the choice again.
 * current_collection_ is the present choice, and kept_choice_ remembers it while the picker is
 * empty. Code that changes a check box or the picker itself must call the matching method by hand,
 * since the handlers listen for the person's actions.
 */
#include "gui/SessionControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>
#include <memory>

#include "gui/LogPane.h"
#include "gui/StartStopButtons.h"
#include "gui/WindowLayout.h"
#include "portal/LoginThread.h"
#include "portal/SearchThread.h"
#include "text/Trim.h"

namespace quarn::gui {

SessionControls::SessionControls(const WindowOptions& options, WindowLayout& widgets,
                                 StartStopButtons& buttons, UiPoster::Handle poster,
                                 LineCallback log, LineCallback handle_error)
    : widgets_(widgets),
      buttons_(buttons),
      self_(std::move(poster), *this),
      log_(std::move(log)),
      handle_error_(std::move(handle_error)),
      browser_directory_(options.browser_directory),
      portal_threads_(options.portal_threads),
      adjust_sign_in_(options.adjust_sign_in) {
  search_timer_.setSingleShot(true);
  search_timer_.setInterval(options.search_delay);
  connect(&search_timer_, &QTimer::timeout, this, [this] { perform_search(pending_search_); });
  connect_controls();
}

// clicked and activated report the person's action, not a setChecked or setCurrentIndex from code.
// So a refill of the picker, in which the first added row becomes current by itself, leaves
// current_collection_ alone until select_choice has looked at it.
void SessionControls::connect_controls() {
  connect(widgets_.advanced_check(), &QCheckBox::clicked, this,
          [this] { toggle_advanced_settings(); });
  connect(widgets_.custom_login_check(), &QCheckBox::clicked, this,
          [this] { toggle_custom_login(); });
  connect(widgets_.discovery_mode_checkbox(), &QCheckBox::clicked, this,
          [this] { toggle_upload_data_section(); });
  widgets_.search_entry()->installEventFilter(this);
  connect(widgets_.clear_button(), &QPushButton::clicked, this, [this] { clear_search(); });
  connect(widgets_.client_collection_input(), &QComboBox::activated, this,
          [this] { on_collection_selected(); });
  connect(widgets_.refresh_button(), &QPushButton::clicked, this,
          [this] { refresh_collections(); });
  connect(widgets_.logout_button(), &QPushButton::clicked, this, [this] { logout(); });
}

// ---------------------------------------------------------------- results of portal threads

void SessionControls::handle_login_success(const std::string& token,
                                           std::vector<CollectionEntry> collections) {
  self_.post([token, collections = std::move(collections)](SessionControls& session) {
    session.apply_login_success(token, collections);
  });
}

void SessionControls::handle_search_results(std::vector<CollectionEntry> collections) {
  self_.post([collections = std::move(collections)](SessionControls& session) {
    session.apply_search_results(collections);
  });
}

// Logout is enabled in both cases, because a token is held even when it brought no collections. An
// empty list blocks Start in upload mode alone, as discovery mode needs no collection.
void SessionControls::apply_login_success(const std::string& token,
                                          const std::vector<CollectionEntry>& collections) {
  current_token_ = token;
  if (fill_picker(collections)) {
    select_choice();
    log_("Login successful, collections loaded");
    buttons_.set_start_enabled(true);
  } else {
    forget_choice_for_now();
    empty_picker();
    log_(
        "Login successful, but no collections were found. You cannot start indexing without a "
        "collection in non discovery mode.");
    if (!discovery_mode()) buttons_.set_start_enabled(false);
    buttons_.set_stop_enabled(false);
  }
  widgets_.logout_button()->setEnabled(true);
}

void SessionControls::apply_search_results(const std::vector<CollectionEntry>& collections) {
  if (fill_picker(collections)) {
    select_choice();
    // Counted before entries with the same display text were merged.
    log_("Found " + std::to_string(collections.size()) + " collections");
  } else {
    forget_choice_for_now();
    empty_picker();
    log_("No collections found matching search term");
  }
  // A search without hits has moved the choice to kept_choice_, so in upload mode Start goes off,
  // until a later list has an entry to select.
  buttons_.set_start_enabled(discovery_mode() || current_collection_.has_value());
}

// ---------------------------------------------------------------- the picker

bool SessionControls::fill_picker(const std::vector<CollectionEntry>& collections) {
  QComboBox* picker = widgets_.client_collection_input();
  picker->clear();
  for (const auto& entry : collections) {
    const QString display = QString::fromStdString(display_text(entry));
    // The match is exact and case-sensitive. Entries shown as A, B, A give two rows: A at row 0
    // with the third entry's data, then B.
    if (int merged = picker->findText(display); merged >= 0) {
      picker->setItemData(merged, QVariant::fromValue(entry));
    } else {
      picker->addItem(display, QVariant::fromValue(entry));
    }
  }
  return picker->count() > 0;
}

// A new list keeps the collection the person had chosen when it is still listed: a reload
// (Refresh, Clear, an emptied search, even a Tab into the search field) must not move the
// upload target to another collection behind their back. Otherwise the first choice.
void SessionControls::select_choice() {
  QComboBox* picker = widgets_.client_collection_input();
  // The match goes by namespace_id, so a collection with a changed name is still found. If n7 was
  // chosen and the list holds n3, n7, n9, row 1 is selected; without n7 it is row 0, and the old
  // choice is given up.
  const std::optional<CollectionEntry> wanted =
      current_collection_ ? current_collection_ : kept_choice_;
  int index = 0;
  for (int i = 0; wanted && i < picker->count(); ++i) {
    if (picker->itemData(i).value<CollectionEntry>().namespace_id == wanted->namespace_id) {
      index = i;
      break;
    }
  }
  kept_choice_.reset();
  picker->setCurrentIndex(index);
  on_collection_selected();
}

// current_collection_ is cleared because select_choice would prefer it to kept_choice_. With an
// empty picker nothing is selected yet, and the entry waits for the next list.
void SessionControls::prefer_collection(const CollectionEntry& entry) {
  kept_choice_ = entry;
  current_collection_.reset();
  if (widgets_.client_collection_input()->count() > 0) select_choice();
}

// The picker is emptied until a new list arrives; the choice is kept for that list.
void SessionControls::forget_choice_for_now() {
  // Without a present choice the kept one stays, so after two searches in a row without hits the
  // collection chosen before the first is still remembered.
  if (current_collection_) kept_choice_ = current_collection_;
  current_collection_.reset();
}

void SessionControls::empty_picker() {
  widgets_.client_collection_input()->clear();
}

void SessionControls::on_collection_selected() {
  QVariant chosen = widgets_.client_collection_input()->currentData();
  if (chosen.canConvert<CollectionEntry>()) {
    current_collection_ = chosen.value<CollectionEntry>();
  } else {
    current_collection_.reset();
  }
}

// ---------------------------------------------------------------- sign-in and refresh

bool SessionControls::discovery_mode() const {
  return widgets_.discovery_mode_checkbox()->isChecked();
}

bool SessionControls::has_token() const {
  return current_token_ && !current_token_->empty();
}

void SessionControls::start_login_process() {
  log_("Starting login process...");
  start_login_thread();
}

void SessionControls::refresh_collections() {
  if (has_token()) {
    log_("Refreshing collections...");
    start_login_thread();
  } else {
    start_login_process();
  }
}

// Every start overwrites the `worker` slot and leaves the thread that was there running.
void SessionControls::start_login_thread() {
  // Without a token: the full sign-in in a visible browser; with one: a collection refresh.
  if (!portal_threads_) return;
  portal::SignInOptions options;
  options.layer.browser_dir = browser_directory_;
  if (adjust_sign_in_) adjust_sign_in_(options);
  // The callback captures a copy of the posting handle, not this, and posts copies of its results,
  // so the token and the picker are touched in the posted call and not on the portal thread.
  auto thread = std::make_shared<portal::LoginThread>(
      [self = self_](const std::string& token, const std::vector<CollectionEntry>& collections) {
        self.post([token, collections](SessionControls& session) {
          session.apply_login_success(token, collections);
        });
      },
      handle_error_, log_, has_token() ? current_token_ : std::nullopt, std::move(options));
  // The slot is filled before the thread starts, so stop_worker can reach it from the first
  // moment.
  worker_.emplace(thread);
  thread->start();
}

// Needs a token, since current_token_ is dereferenced here; perform_search checks that beforehand.
void SessionControls::start_search_thread(const std::string& search_term) {
  if (!portal_threads_) return;
  auto thread = std::make_shared<portal::SearchThread>(
      *current_token_, search_term,
      [self = self_](const std::vector<CollectionEntry>& collections) {
        self.post(
            [collections](SessionControls& session) { session.apply_search_results(collections); });
      },
      handle_error_, log_);
  worker_.emplace(thread);
  thread->start();
}

void SessionControls::stop_worker() {
  if (worker_) {
    worker_->stop();
    worker_.reset();
  }
}

// ---------------------------------------------------------------- the delayed search

bool SessionControls::eventFilter(QObject* watched, QEvent* event) {
  // On key release the field already holds the new text. The event is then passed on, so the field
  // still handles it.
  if (watched == widgets_.search_entry() && event->type() == QEvent::KeyRelease) on_search_change();
  return QObject::eventFilter(watched, event);
}

// Starting a running timer begins the delay anew: letters typed faster than the delay give one
// search, for the whole trimmed text.
void SessionControls::on_search_change() {
  pending_search_ = text::trim(widgets_.search_entry()->text().toStdString());
  // Each key release replaces the pending search.
  search_timer_.start();
}

// Without a token the search is dropped silently. A field holding just blanks was trimmed to an
// empty term, which reloads the person's collections instead.
void SessionControls::perform_search(const std::string& search_term) {
  if (!has_token()) return;
  if (search_term.empty()) {
    clear_search();
    return;
  }
  log_("Searching collections for '" + search_term + "'...");
  start_search_thread(search_term);
}

// Clearing the field from code makes no key release, so this schedules no new search. Without a
// token the picker stays empty, with the choice kept for later.
void SessionControls::clear_search() {
  widgets_.search_entry()->clear();
  empty_picker();
  forget_choice_for_now();
  if (has_token()) {
    log_("Loading your collections...");
    start_login_thread();
  }
}

// ---------------------------------------------------------------- Logout and the switches

void SessionControls::logout() {
  invalidate_token();
  sign_in_state_->clear();
  log_("Cleared browser state");
  widgets_.logout_button()->setEnabled(false);
  if (!discovery_mode()) buttons_.set_start_enabled(false);
}

void SessionControls::invalidate_token() {
  current_token_.reset();
  // Both choice fields are dropped; forget_choice_for_now would carry the collection over into the
  // next sign-in.
  current_collection_.reset();
  // Whoever signs in next chooses anew.
  kept_choice_.reset();
  empty_picker();
  widgets_.search_entry()->clear();
  log_("Token invalidated.");
}

// Carries out the mode the check box already shows and does not flip the box, so a caller sets it
// first. Discovery mode enables Start outright, upload mode when a collection is chosen.
void SessionControls::toggle_upload_data_section() {
  if (discovery_mode()) {
    log_("Switching to Discovery Mode");
    widgets_.show_upload_section(false);
    widgets_.logs()->set_height_in_lines(WindowLayout::kLogLinesDiscovery);
    buttons_.set_start_enabled(true);
    return;
  }
  widgets_.show_upload_section(true);
  widgets_.logs()->set_height_in_lines(WindowLayout::kLogLinesUpload);
  if (!current_collection_) {
    buttons_.set_start_enabled(false);
    buttons_.set_stop_enabled(false);
    log_("Non Discovery Mode: Click refresh button to load your collections");
    if (has_token())
      log_("You need to select a collection to start indexing in non discovery mode.");
  } else {
    buttons_.set_start_enabled(true);
  }
}

// setChecked emits toggled but not clicked, so toggle_custom_login does not run when the section
// collapses, while the job's unsaved mark, tied to toggled, still reacts to a box that was ticked.
void SessionControls::toggle_advanced_settings() {
  if (widgets_.advanced_check()->isChecked()) {
    widgets_.advanced_content()->show();
  } else {
    // Set without its message: collapsing is not a choice about the login flow.
    widgets_.custom_login_check()->setChecked(false);
    widgets_.advanced_content()->hide();
  }
}

// Writes the message and stores nothing: the check box itself is read when a job's form is built.
void SessionControls::toggle_custom_login() {
  log_(widgets_.custom_login_check()->isChecked()
           ? "Custom login flow enabled - manual login will be required"
           : "Custom login flow disabled");
}

}  // namespace quarn::gui
