/*
 * Moves one saved job between its file and the window's fields. job_ is the base copy: show_job
 * fills the fields from it, and form lays the fields' present values over it, so a setting that no
 * field shows survives a save. Save and Save as both end in write, which replaces job_ once the
 * store has taken the file. The name of the job in use goes into a small JSON state file, which
 * the constructor reads to load that job again. The session controls must exist first, since
 * loading a job sets their mode and collection.
 */
#include "gui/SavedJobControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gui/BoundedSpinBox.h"
#include "gui/OptionsDialog.h"
#include "gui/SessionControls.h"
#include "gui/SpinBoxInput.h"
#include "gui/WindowLayout.h"
#include "settings/AtomicFile.h"
#include "settings/UserDirectory.h"

namespace quarn::gui {

namespace {

// A directory given in the options wins over the person's own. A ConfigError becomes an empty
// result, which leaves store_ and state_file_ empty: the window then opens without saved jobs.
std::optional<settings::UserDirectory> user_directory(const WindowOptions& options) {
  if (options.user_directory) return settings::UserDirectory(*options.user_directory);
  try {
    return settings::UserDirectory::current();
  } catch (const settings::ConfigError&) {
    return std::nullopt;
  }
}

// The key validator keeps the text readable; the value is only a fall-back that never applies
// in practice.
int whole_number_of(const BoundedSpinBox* spin) {
  return static_cast<int>(read_whole_integer(spin->text().toStdString()).value_or(spin->value()));
}

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

}  // namespace

SavedJobControls::SavedJobControls(const WindowOptions& options, WindowLayout& widgets,
                                   SessionControls& session, LineCallback log)
    : widgets_(widgets),
      session_(session),
      log_(std::move(log)),
      ask_job_name_(options.ask_job_name),
      confirm_(options.confirm),
      show_options_(options.show_options) {
  if (auto user = user_directory(options)) {
    store_.emplace(user->jobs());
    state_file_ = user->window_state_file();
  }
  connect_fields();
  if (auto last = last_job(); last && store_) {
    try {
      show_job(store_->load(*last));
    } catch (const job::JobFileError& e) {
      // The window opens all the same, with empty fields.
      log_(std::string("ERROR: ") + e.what());
    }
  }
  // These two calls also run when no job was loaded, and give the picker, the unsaved mark and the
  // job buttons their first state.
  fill_picker();
  set_unsaved(false);
}

void SavedJobControls::connect_fields() {
  for (QPlainTextEdit* field : {widgets_.url_input(), widgets_.exclude_patterns_input(),
                                widgets_.content_selectors_input()})
    connect(field, &QPlainTextEdit::textChanged, this, [this] { mark_unsaved(); });
  for (BoundedSpinBox* number : {widgets_.depth_input(), widgets_.page_limit_input()})
    connect(number, &QSpinBox::valueChanged, this, [this] { mark_unsaved(); });
  for (QCheckBox* check : {widgets_.custom_login_check(), widgets_.cross_domain_check(),
                           widgets_.discovery_mode_checkbox()})
    connect(check, &QCheckBox::toggled, this, [this] { mark_unsaved(); });
  connect(widgets_.client_collection_input(), &QComboBox::currentIndexChanged, this,
          [this] { mark_unsaved(); });
  connect(widgets_.save_job_button(), &QPushButton::clicked, this, [this] { save(); });
  connect(widgets_.save_job_as_button(), &QPushButton::clicked, this, [this] { save_as(); });
  connect(widgets_.delete_job_button(), &QPushButton::clicked, this, [this] { delete_job(); });
  connect(widgets_.options_button(), &QPushButton::clicked, this, [this] { edit_options(); });
  // activated reports the person's choice, not a setCurrentIndex from code. By then the picker
  // already shows the new row, so after a refusal or a failed load fill_picker puts it back on the
  // job still held.
  connect(widgets_.job_picker(), &QComboBox::activated, this, [this](int index) {
    const std::string name = widgets_.job_picker()->itemData(index).toString().toStdString();
    if (name.empty() || !select_job(name)) fill_picker();
  });
}

job::JobForm SavedJobControls::form() const {
  job::JobForm form = job_.form;
  form.url_text = widgets_.url_input()->toPlainText().toStdString();
  form.exclude_text = widgets_.exclude_patterns_input()->toPlainText().toStdString();
  form.content_selector_text = widgets_.content_selectors_input()->toPlainText().toStdString();
  form.depth = whole_number_of(widgets_.depth_input());
  form.page_limit = whole_number_of(widgets_.page_limit_input());
  form.custom_login = widgets_.custom_login_check()->isChecked();
  form.discovery_mode = session_.discovery_mode();
  form.allow_cross_domain = widgets_.cross_domain_check()->isChecked();
  // The window signs in at the first start URL, whatever a job file says.
  form.sign_in_page = job::SignInPage::FirstStartUrl;
  form.auth_url.reset();
  form.token.reset();
  // With no collection chosen, the one copied from job_.form stays, so a job saved before any list
  // has arrived keeps its target.
  if (const auto& collection = session_.current_collection()) {
    form.collection_namespace_id = collection->namespace_id;
    form.collection_display_name = collection->name;
  }
  return form;
}

// The setters emit their signals inside each call, so showing_ must be true around all of them to
// keep them from counting as the person's edits. The name of the job becomes the last used one
// here too.
void SavedJobControls::show_job(const job::SavedJob& saved) {
  showing_ = true;
  job_ = saved;
  widgets_.url_input()->setPlainText(text(saved.form.url_text));
  widgets_.exclude_patterns_input()->setPlainText(text(saved.form.exclude_text));
  widgets_.content_selectors_input()->setPlainText(text(saved.form.content_selector_text));
  widgets_.depth_input()->setValue(saved.form.depth);
  widgets_.page_limit_input()->setValue(saved.form.page_limit);
  widgets_.custom_login_check()->setChecked(saved.form.custom_login);
  widgets_.cross_domain_check()->setChecked(saved.form.allow_cross_domain);
  // setChecked from code does not emit clicked, the signal the session listens to, so the switch
  // of mode is carried out by hand, and skipped when the mode stays the same.
  if (widgets_.discovery_mode_checkbox()->isChecked() != saved.form.discovery_mode) {
    widgets_.discovery_mode_checkbox()->setChecked(saved.form.discovery_mode);
    session_.toggle_upload_data_section();
  }
  if (saved.form.collection_namespace_id) {
    CollectionEntry entry;
    entry.namespace_id = *saved.form.collection_namespace_id;
    entry.name = saved.form.collection_display_name.value_or("");
    session_.prefer_collection(entry);
  }
  showing_ = false;
  set_unsaved(false);
  remember_last_job();
}

// True means that job_ is the named job on return: choosing the current one succeeds without a
// reload, and its unsaved edits stay. load runs before show_job touches a field, so a JobFileError
// leaves job and fields alone.
bool SavedJobControls::select_job(const std::string& name) {
  if (!store_ || name == job_.name) return name == job_.name;
  if (unsaved_ && !confirm("The job '" + job_.name + "' has unsaved changes. Discard them?"))
    return false;
  try {
    show_job(store_->load(name));
  } catch (const job::JobFileError& e) {
    log_(std::string("ERROR: ") + e.what());
    return false;
  }
  fill_picker();
  return true;
}

void SavedJobControls::save() {
  if (job_.name.empty()) return save_as();
  job::SavedJob saved = job_;
  saved.form = form();
  if (write(std::move(saved))) log_("Job saved: " + job_.name);
}

void SavedJobControls::save_as() {
  if (!store_) {
    log_("ERROR: No folder for saved jobs was found (neither XDG_CONFIG_HOME nor HOME is set)");
    return;
  }
  std::optional<std::string> name;
  if (ask_job_name_) {
    name = ask_job_name_(job_.name);
  } else {
    bool accepted = false;
    QString typed =
        QInputDialog::getText(widgets_.job_picker(), "Save job as", "Job name:", QLineEdit::Normal,
                              text(job_.name), &accepted);
    if (accepted) name = typed.trimmed().toStdString();
  }
  if (!name) return;
  if (auto problem = job::JobStore::name_problem(*name)) {
    log_("ERROR: " + *problem);
    return;
  }
  const auto names = store_->names();
  // Saving under the job's own name needs no question. With 'a' and 'b' stored and 'a' open,
  // typing 'a' saves at once, 'b' asks first and 'c' becomes a new job.
  if (*name != job_.name && std::find(names.begin(), names.end(), *name) != names.end() &&
      !confirm("A job called '" + *name + "' is saved already. Replace it?"))
    return;
  job::SavedJob saved = job_;
  saved.name = *name;
  saved.form = form();
  if (write(std::move(saved))) log_("Job saved: " + job_.name);
}

// Needs store_ to hold a value. job_ changes after the store has saved, so a failure keeps the old
// job and its unsaved mark. The picker and the state file come last because both read the new
// job_.name.
bool SavedJobControls::write(job::SavedJob saved) {
  try {
    store_->save(saved);
  } catch (const job::JobFileError& e) {
    log_(std::string("ERROR: ") + e.what());
    return false;
  }
  job_ = std::move(saved);
  set_unsaved(false);
  fill_picker();
  remember_last_job();
  return true;
}

void SavedJobControls::delete_job() {
  if (!store_ || job_.name.empty()) return;
  if (!confirm("Delete the saved job '" + job_.name + "'? Its file is removed.")) return;
  try {
    store_->remove(job_.name);
  } catch (const job::JobFileError& e) {
    log_(std::string("ERROR: ") + e.what());
    return;
  }
  log_("Job deleted: " + job_.name);
  // The fields stay, as a job not saved yet.
  job_.name.clear();
  // With the name empty, the picker shows the new-job row, the state file names no job for the
  // next start, and set_unsaved disables Delete.
  fill_picker();
  remember_last_job();
  set_unsaved(true);
}

// The dialog's changes go into a copy, and an unchanged copy is dropped, so accepting without a
// change leaves the mark alone. Otherwise the options live in job_ until the next save.
void SavedJobControls::edit_options() {
  OptionsDialog dialog(job_, widgets_.job_picker()->window());
  const bool accepted = show_options_ ? show_options_(dialog) : dialog.exec() == QDialog::Accepted;
  if (!accepted) return;
  job::SavedJob changed = job_;
  dialog.apply_to(changed);
  if (changed == job_) return;
  job_ = std::move(changed);
  set_unsaved(true);
}

void SavedJobControls::mark_unsaved() {
  if (!showing_) set_unsaved(true);
}

// Delete needs both a store and a name, so callers change job_.name before they call this.
void SavedJobControls::set_unsaved(bool unsaved) {
  unsaved_ = unsaved;
  widgets_.unsaved_label()->setVisible(unsaved);
  widgets_.delete_job_button()->setEnabled(store_ && !job_.name.empty());
  widgets_.save_job_button()->setEnabled(store_.has_value());
  widgets_.save_job_as_button()->setEnabled(store_.has_value());
}

// With 'a' and 'b' stored, job 'b' selects row 1; a job without a name adds '(new job)' as row 0
// and selects that. A name the store does not list gives -1 from findData, which is raised to row
// 0.
void SavedJobControls::fill_picker() {
  QComboBox* picker = widgets_.job_picker();
  const QSignalBlocker quiet(picker);
  picker->clear();
  if (job_.name.empty()) picker->addItem("(new job)", QString());
  if (store_) {
    for (const auto& name : store_->names()) picker->addItem(text(name), text(name));
  }
  picker->setCurrentIndex(std::max(0, picker->findData(text(job_.name))));
}

// A ConfigError is logged and goes no further: by now the job itself has been loaded, saved or
// deleted.
void SavedJobControls::remember_last_job() const {
  if (!state_file_) return;
  try {
    nlohmann::json state = {{"last_job", job_.name}};
    settings::write_file_atomically(*state_file_, state.dump(2) + "\n");
  } catch (const settings::ConfigError& e) {
    log_(std::string("ERROR: ") + e.what());
  }
}

// Content that cannot be used counts as no last job. The final argument of parse turns exceptions
// off, so broken JSON yields a discarded value, which is not an object. A last_job of "docs" gives
// docs; the number 5 gives none.
std::optional<std::string> SavedJobControls::last_job() const {
  if (!state_file_) return std::nullopt;
  std::ifstream in(*state_file_);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  auto state = nlohmann::json::parse(content.str(), nullptr, false);
  if (!state.is_object() || !state.contains("last_job") || !state["last_job"].is_string())
    return std::nullopt;
  std::string name = state["last_job"].get<std::string>();
  return name.empty() ? std::nullopt : std::optional(name);
}

bool SavedJobControls::confirm(const std::string& question) const {
  if (confirm_) return confirm_(question);
  return QMessageBox::question(widgets_.job_picker()->window(), "Quarn Web Indexer",
                               text(question)) == QMessageBox::Yes;
}

}  // namespace quarn::gui
