#include "gui/JobControls.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "gui/JobFunction.h"
#include "gui/ProgressPanel.h"
#include "gui/SavedJobControls.h"
#include "gui/SessionControls.h"
#include "gui/StartStopButtons.h"
#include "gui/WindowLayout.h"
#include "job/JobOutcome.h"
#include "job/JobRules.h"
#include "log/ConsoleLog.h"
#include "report/ReportFiles.h"
#include "settings/UserDirectory.h"

namespace quarn::gui {

namespace {

// The program's own job runner's environment; none when the window was handed a job to run.
std::optional<job::JobEnvironment> environment_of(const WindowOptions& options,
                                                  std::shared_ptr<job::SignInState> sign_in_state) {
  if (options.job) return std::nullopt;
  job::JobEnvironment environment;
  environment.session.layer.browser_dir = options.browser_directory;
  environment.session.sign_in_state = std::move(sign_in_state);
  // The person's own defaults, laid over the installation's.
  if (options.user_directory) {
    environment.session.user_config_path =
        settings::UserDirectory(*options.user_directory).config_file();
  } else {
    try {
      environment.session.user_config_path = settings::UserDirectory::current().config_file();
    } catch (const settings::ConfigError&) {
      // No home folder: the installation's defaults alone.
    }
  }
  environment.report_directory =
      options.report_directory.value_or(report::ReportFiles::default_directory());
  return environment;
}

std::optional<std::filesystem::path> state_folder() {
  try {
    return settings::UserDirectory::state_folder();
  } catch (const settings::ConfigError&) {
    return std::nullopt;  // no home folder: no crawl state kept
  }
}

void open_in_viewer(const std::filesystem::path& file) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

}  // namespace

JobControls::JobControls(const WindowOptions& options, WindowLayout& widgets,
                         SessionControls& session, SavedJobControls& saved_jobs,
                         StartStopButtons& buttons, UiPoster::Handle poster, LineCallback log)
    : widgets_(widgets),
      session_(session),
      saved_jobs_(saved_jobs),
      buttons_(buttons),
      self_(std::move(poster), *this),
      log_(std::move(log)),
      job_(options.job),
      environment_(environment_of(options, session.sign_in_state())),
      state_folder_(state_folder()),
      network_(options.network),
      address_policy_(options.address_policy),
      close_wait_(options.close_wait),
      open_report_(options.open_report ? options.open_report : open_in_viewer) {
  connect(widgets_.start_button(), &QPushButton::clicked, this, [this] { start_scraper(); });
  connect(widgets_.stop_button(), &QPushButton::clicked, this, [this] { stop_scraper(); });
  connect(widgets_.open_report_button(), &QPushButton::clicked, this, [this] { open_report(); });
}

// ---------------------------------------------------------------- posting

void JobControls::handle_error(const std::string& error_msg) {
  self_.post([error_msg](JobControls& jobs) { jobs.run_error_path(error_msg); });
}

void JobControls::handle_worker_finished(JobId job) {
  self_.post([job](JobControls& jobs) { jobs.finish_job(job); });
}

void JobControls::handle_token_expired() {
  self_.post([](JobControls& jobs) { jobs.run_token_expired(); });
}

// ---------------------------------------------------------------- error path and job ends

void JobControls::run_error_path(const std::string& error_msg) {
  log_("ERROR: " + error_msg);
  // The error stops the running job, whoever's error it is.
  if (thread_) widgets_.progress()->freeze("Failed");
  cleanup_worker();
  reset_buttons_after_error();
}

// Start again when a job could start: in discovery mode, or with a collection to upload to.
void JobControls::reset_buttons_after_error() {
  if (session_.discovery_mode() || session_.current_collection()) {
    buttons_.set_start_enabled(true);
    buttons_.set_stop_enabled(false);
  }
}

void JobControls::run_job_error_path(JobId job, const std::string& error_msg) {
  // A job that was replaced by a newer one still shows its error, but must not stop the newer
  // job or change its buttons.
  if (job == latest_job_) {
    run_error_path(error_msg);
  } else {
    log_("ERROR: " + error_msg);
  }
}

void JobControls::finish_job(JobId job) {
  freeze_progress(job, "Completed");
  if (job == latest_job_) {
    buttons_.job_ended();
    buttons_.set_start_enabled(true);
    buttons_.set_stop_enabled(false);
  }
  log_(job::JobOutcome::kClosingLine);
}

void JobControls::run_token_expired() {
  // With a token this only reloads the collections; it neither signs in again nor restarts
  // the job.
  log_("Token expired. Attempting to refresh...");
  session_.start_login_process();
}

void JobControls::cleanup_worker() {
  session_.stop_worker();
  if (thread_) {
    thread_->stop();
    thread_.reset();
  }
  // The window has let go of any job: the buttons follow the other rules again.
  buttons_.job_ended();
}

void JobControls::stop_scraper() {
  if (thread_) widgets_.progress()->freeze("Stopped");
  log_("Stopping the indexing process...");
  // Posted before the job hears of the stop: the lines it writes while unwinding come from its
  // own thread and would otherwise race this one.
  log_("Indexing process stopped");
  cleanup_worker();
  buttons_.set_start_enabled(true);
  buttons_.set_stop_enabled(false);
}

void JobControls::wait_for_jobs() {
  // Stopped jobs close their browsers while they unwind; leaving before that would leave
  // Chromium running. The wait is bounded so that a stuck job cannot hold the program open.
  auto deadline = std::chrono::steady_clock::now() + close_wait_;
  for (const auto& job : unfinished_jobs_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!job->wait_finished(std::max(left, std::chrono::milliseconds(0)))) {
      log::startup_log.warning("a stopped job was still unwinding when the window closed");
    }
  }
  unfinished_jobs_.clear();
}

// ---------------------------------------------------------------- Start

void JobControls::start_scraper() {
  buttons_.set_start_enabled(false);
  buttons_.set_stop_enabled(true);
  const job::JobForm form = read_form();
  if (job::lacks_collection(form.discovery_mode, form.collection_namespace_id)) {
    // Every upload would fail: say so once instead of crawling for nothing. Start comes back
    // with a collection (a sign-in, refresh or search result) or with discovery mode.
    log_(kNoCollectionError);
    buttons_.set_stop_enabled(false);
    return;
  }
  auto assembled = assemble_job(form);
  if (const auto* refusal = std::get_if<job::JobRefusal>(&assembled)) {
    if (*refusal == job::JobRefusal::NoValidUrl) {
      handle_error(job::kNoValidUrlsError);
    } else {
      // The error line names the selector; nothing was started.
      buttons_.set_start_enabled(true);
    }
    buttons_.set_stop_enabled(false);
    return;
  }
  cleanup_worker();
  launch_job(std::move(std::get<settings::JobSettings>(assembled)));
}

job::JobForm JobControls::read_form() const {
  job::JobForm form = saved_jobs_.form();
  form.token = session_.current_token();
  // Only the collection picked now is uploaded to, never one a saved job remembers.
  form.collection_namespace_id.reset();
  form.collection_display_name.reset();
  if (const auto& collection = session_.current_collection()) {
    form.collection_namespace_id = collection->namespace_id;
    form.collection_display_name = collection->name;
  }
  return form;
}

std::variant<settings::JobSettings, job::JobRefusal> JobControls::assemble_job(
    const job::JobForm& form) const {
  job::JobAssembler assembler(
      network_, saved_jobs_.allows_local() ? job::AddressPolicy::AllowLocal : address_policy_);
  return assembler.assemble(form, log_);
}

// A saved job keeps its crawl state between runs: an incremental crawl reads and updates it.
JobFunction JobControls::job_to_run() const {
  if (!environment_) return job_;
  job::JobEnvironment environment = *environment_;
  if (state_folder_ && !saved_jobs_.job_name().empty())
    environment.session.state_file =
        settings::UserDirectory::state_file(*state_folder_, saved_jobs_.job_name());
  return runner_job(std::move(environment));
}

// Each job gets an id of its own, so that its notices cannot act on a newer job.
void JobControls::launch_job(settings::JobSettings settings) {
  std::erase_if(unfinished_jobs_, [](const auto& job) { return job->finished(); });
  const JobId job = ++latest_job_;
  const bool settings_discovery = settings.discovery_mode;
  auto worker = std::make_shared<AsyncWorker>(
      std::move(settings),
      [self = self_, job] { self.post([job](JobControls& jobs) { jobs.finish_job(job); }); }, log_,
      [self = self_, job](const std::string& error_msg) {
        self.post([job, error_msg](JobControls& jobs) { jobs.run_job_error_path(job, error_msg); });
      },
      [self = self_, job] {
        self.post([job](JobControls& jobs) {
          jobs.freeze_progress(job, "Failed");
          jobs.run_token_expired();
        });
      },
      job_to_run(), feedback_for(job));
  thread_ = worker;
  widgets_.progress()->start(!settings_discovery);
  buttons_.job_started();
  unfinished_jobs_.push_back(worker);
  worker->start();
}

}  // namespace quarn::gui

namespace quarn::gui {

// ---------------------------------------------------------------- progress and report

// The job thread's notices, posted with the job's id: a replaced job's late figures must not
// show as the newer job's.
job::JobFeedback JobControls::feedback_for(JobId job) {
  job::JobFeedback feedback;
  feedback.on_progress = [self = self_, job](const job::JobProgress& progress) {
    self.post([job, progress](JobControls& jobs) { jobs.show_progress(job, progress); });
  };
  feedback.on_report = [self = self_](const report::ReportFiles::Paths& paths) {
    self.post([html = paths.html](JobControls& jobs) { jobs.report_written(html); });
  };
  return feedback;
}

void JobControls::show_progress(JobId job, const job::JobProgress& progress) {
  if (job == latest_job_) widgets_.progress()->show_progress(progress);
}

void JobControls::freeze_progress(JobId job, const char* outcome) {
  if (job == latest_job_) widgets_.progress()->freeze(outcome);
}

void JobControls::report_written(const std::filesystem::path& html) {
  last_report_ = html;
  widgets_.open_report_button()->setEnabled(true);
}

void JobControls::open_report() {
  if (last_report_) open_report_(*last_report_);
}

}  // namespace quarn::gui
