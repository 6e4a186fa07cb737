#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/AsyncWorker.h"
#include "gui/JobFunction.h"
#include "gui/UiPoster.h"
#include "gui/WindowOptions.h"
#include "job/JobAssembler.h"

namespace quarn::gui {

class SavedJobControls;
class SessionControls;
class StartStopButtons;
class WindowLayout;

// Start and Stop, the job thread, the error path and the job's completion and token-expiry
// notices.
//
// UI thread only, except handle_error, handle_worker_finished and handle_token_expired, which
// any thread may call: they only post, and the posted call does the work.
class JobControls : public QObject {
 public:
  using JobId = std::uint64_t;
  using LineCallback = std::function<void(const std::string&)>;

  // Start when the job lacks a collection (job::lacks_collection): this line, and nothing
  // started.
  static constexpr const char* kNoCollectionError =
      "ERROR: No collection selected. Select a collection to upload to, or switch on Discovery "
      "Mode.";

  JobControls(const WindowOptions& options, WindowLayout& widgets, SessionControls& session,
              SavedJobControls& saved_jobs, StartStopButtons& buttons, UiPoster::Handle poster,
              LineCallback log);

  // ---- Posting operations: any thread ----
  void handle_error(const std::string& error_msg);
  // The completion notice of job `job`; only the most recent job's notice resets the buttons.
  void handle_worker_finished(JobId job);
  void handle_token_expired();

  // ---- Operations of the controls: UI thread ----
  void start_scraper();
  void stop_scraper();
  // Stops the portal thread and the job thread and forgets both, without waiting for either.
  void cleanup_worker();
  // The error path: "ERROR: {error_msg}", the threads stopped, Start and Stop reset when a job
  // could start again.
  void run_error_path(const std::string& error_msg);
  // Waits, within the close wait, for every stopped job to unwind (and close its browsers).
  void wait_for_jobs();

  // ---- State, for tests ----
  bool has_job_thread() const { return thread_ != nullptr; }
  JobId latest_job() const { return latest_job_; }
  const std::optional<std::filesystem::path>& last_report() const { return last_report_; }

 private:
  job::JobForm read_form() const;
  std::variant<settings::JobSettings, job::JobRefusal> assemble_job(const job::JobForm& form) const;
  void launch_job(settings::JobSettings settings);
  void run_job_error_path(JobId job, const std::string& error_msg);
  void reset_buttons_after_error();
  void finish_job(JobId job);
  void run_token_expired();
  job::JobFeedback feedback_for(JobId job);
  void show_progress(JobId job, const job::JobProgress& progress);
  void freeze_progress(JobId job, const char* outcome);
  void report_written(const std::filesystem::path& html);
  void open_report();

  WindowLayout& widgets_;
  SessionControls& session_;
  SavedJobControls& saved_jobs_;
  StartStopButtons& buttons_;
  UiHandle<JobControls> self_;
  LineCallback log_;
  // What Start runs: the handed-in job, or the job runner in `environment_`.
  JobFunction job_to_run() const;

  JobFunction job_;
  std::optional<job::JobEnvironment> environment_;
  std::optional<std::filesystem::path> state_folder_;
  job::HostNetwork network_;
  job::AddressPolicy address_policy_;
  std::chrono::milliseconds close_wait_;
  std::function<void(const std::filesystem::path&)> open_report_;
  std::optional<std::filesystem::path> last_report_;  // the report written last

  std::shared_ptr<AsyncWorker> thread_;  // the job thread last started
  // Every job started and not yet known to have ended: closing waits for them to unwind.
  std::vector<std::shared_ptr<AsyncWorker>> unfinished_jobs_;
  JobId latest_job_ = 0;
};

}  // namespace quarn::gui
