#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gui/WindowOptions.h"
#include "job/JobStore.h"

namespace quarn::gui {

class SessionControls;
class WindowLayout;

// The saved jobs in the window: the picker at the top, Save, Save as…, Delete, the mark of
// unsaved changes and the Options… dialog. The fields hold one job at a time; its crawl options,
// page workers and allow_local live here, since no field shows them. The job last used is
// selected again at the next start. Every failure is one "ERROR: …" line in the log, and the
// fields stay as they were. UI thread only.
class SavedJobControls : public QObject {
 public:
  using LineCallback = std::function<void(const std::string&)>;

  SavedJobControls(const WindowOptions& options, WindowLayout& widgets, SessionControls& session,
                   LineCallback log);

  // What the fields and the job's options ask for, as a job's form (without the token).
  job::JobForm form() const;
  // Whether the job's start URLs may be on this machine or a private network.
  bool allows_local() const { return job_.allow_local; }
  const std::string& job_name() const { return job_.name; }
  // The job as last saved or loaded, with the options as the dialog last left them.
  const job::SavedJob& saved_job() const { return job_; }
  bool has_unsaved_changes() const { return unsaved_; }

  // ---- The controls' operations ----
  void save();
  void save_as();
  void delete_job();
  void edit_options();
  // Puts the saved job `name` into the fields (after asking, when the fields have unsaved
  // changes). False when it stays with the job it had.
  bool select_job(const std::string& name);

 private:
  void connect_fields();
  void mark_unsaved();
  void set_unsaved(bool unsaved);
  void show_job(const job::SavedJob& job);
  bool write(job::SavedJob job);
  void fill_picker();
  void remember_last_job() const;
  std::optional<std::string> last_job() const;
  bool confirm(const std::string& question) const;

  WindowLayout& widgets_;
  SessionControls& session_;
  LineCallback log_;
  std::optional<job::JobStore> store_;  // none when the person's folder cannot be found
  std::optional<std::filesystem::path> state_file_;
  std::function<std::optional<std::string>(const std::string&)> ask_job_name_;
  std::function<bool(const std::string&)> confirm_;
  std::function<bool(class OptionsDialog&)> show_options_;
  job::SavedJob job_;
  bool unsaved_ = false;
  bool showing_ = false;  // while a job is put into the fields: no change of the person's
};

}  // namespace quarn::gui
