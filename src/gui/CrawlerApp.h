#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/AsyncWorker.h"
#include "gui/CollectionEntry.h"
#include "job/JobAssembler.h"
#include "gui/PortalWorker.h"
#include "gui/UiPoster.h"
#include "gui/WindowOptions.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace quarn {
class LoggerService;
}

namespace quarn::gui {

class BoundedSpinBox;
class LogPane;
class ToolTip;

// The main window: the crawl settings, the discovery-mode switch, the collection picker, the
// log pane and the Start, Stop and Logout buttons, with the operations they trigger.
//
// Everything here belongs to the UI thread. Background threads reach the window only through
// the posting operations (log, handle_error, handle_worker_finished, handle_token_expired,
// handle_login_success, handle_search_results): each posts a call onto the UI event loop and
// returns; posted calls run in posting order and are dropped once the window is gone.
class CrawlerApp : public QMainWindow {
 public:
  using JobId = std::uint64_t;

  static constexpr int kWidth = 800;
  static constexpr int kHeight = 1000;

  explicit CrawlerApp(WindowOptions options = {});
  ~CrawlerApp() override;

  // ---- Posting operations: any thread ----
  void log(const std::string& message) const;
  // Whole numbers only: their decimal text is what a reader expects, where std::to_string would
  // write a flag as "1" and a fraction with six decimals.
  template <typename Number>
    requires std::is_integral_v<Number> && (!std::is_same_v<Number, bool>)
  void log(Number value) const {
    log(std::to_string(value));
  }
  void handle_error(const std::string& error_msg) const;
  // The completion notice of job `job`; only the most recent job's notice resets the buttons.
  void handle_worker_finished(JobId job) const;
  void handle_token_expired() const;
  void handle_login_success(const std::string& token, std::vector<CollectionEntry> collections) const;
  void handle_search_results(std::vector<CollectionEntry> collections) const;

  // ---- Operations of the controls: UI thread ----
  void center_window();
  void center_window(QSize screen);
  void start_scraper();
  void stop_scraper();
  void cleanup_worker();
  void on_closing();
  void start_login_process();
  void refresh_collections();
  void toggle_upload_data_section();
  void toggle_advanced_settings();
  void toggle_custom_login();
  void on_collection_selected();
  void on_search_change();
  void perform_search(const std::string& search_term);
  void clear_search();
  void logout();
  void invalidate_token();

  // ---- State, for the window's own checks and for tests ----
  const std::optional<std::string>& current_token() const { return current_token_; }
  const std::optional<CollectionEntry>& current_collection() const { return current_collection_; }
  bool has_job_thread() const { return thread_ != nullptr; }
  JobId latest_job() const { return latest_job_; }
  bool upload_section_shown() const;
  const ToolTip* tooltip_of(const QWidget* widget) const;

  QPlainTextEdit* url_input() const { return url_input_; }
  QCheckBox* advanced_check() const { return advanced_check_; }
  QWidget* advanced_content() const { return advanced_content_; }
  QCheckBox* custom_login_check() const { return custom_login_check_; }
  QCheckBox* cross_domain_check() const { return cross_domain_check_; }
  QPlainTextEdit* content_selectors_input() const { return content_selectors_input_; }
  QPlainTextEdit* exclude_patterns_input() const { return exclude_patterns_input_; }
  BoundedSpinBox* depth_input() const { return depth_input_; }
  BoundedSpinBox* page_limit_input() const { return page_limit_input_; }
  QCheckBox* discovery_mode_checkbox() const { return discovery_mode_checkbox_; }
  QFrame* auth_frame() const { return auth_frame_; }
  QLineEdit* search_entry() const { return search_entry_; }
  QPushButton* clear_button() const { return clear_button_; }
  QComboBox* client_collection_input() const { return client_collection_input_; }
  QPushButton* refresh_button() const { return refresh_button_; }
  LogPane* logs() const { return logs_; }
  QPushButton* start_button() const { return start_button_; }
  QPushButton* stop_button() const { return stop_button_; }
  QPushButton* logout_button() const { return logout_button_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using LineCallback = std::function<void(const std::string&)>;

  // Window layout.
  void init_ui();
  void create_general_settings(QVBoxLayout* main);
  void create_discovery_mode_checkbox(QVBoxLayout* main);
  void create_upload_data_section(QVBoxLayout* main);
  void create_logging_section(QVBoxLayout* main);
  void create_start_button(QVBoxLayout* main);
  void add_tooltip(QWidget* widget, const QString& text);

  // Posted work, run on the UI thread.
  void append_log_(const std::string& message);
  void run_error_path_(const std::string& error_msg);
  void run_job_error_path_(JobId job, const std::string& error_msg);
  void finish_job_(JobId job);
  void run_token_expired_();
  void apply_login_success_(const std::string& token, const std::vector<CollectionEntry>& collections);
  void apply_search_results_(const std::vector<CollectionEntry>& collections);

  LineCallback log_callback_() const;
  job::JobForm read_form_() const;
  void fill_picker_(const std::vector<CollectionEntry>& collections);
  void empty_picker_();
  bool discovery_mode_() const;
  bool has_token_() const;
  void start_login_thread_();
  void start_search_thread_(const std::string& search_term);
  void wait_for_jobs_();

  WindowOptions options_;
  JobFunction job_;
  UiPoster poster_;
  LoggerService& logger_service_;

  std::optional<std::string> current_token_;
  std::optional<CollectionEntry> current_collection_;
  std::vector<std::pair<std::string, CollectionEntry>> collection_display_to_obj_;
  std::unique_ptr<PortalWorker> worker_;
  std::shared_ptr<AsyncWorker> thread_;
  // Every job started and not yet known to have ended: closing waits for them to unwind.
  std::vector<std::shared_ptr<AsyncWorker>> unfinished_jobs_;
  JobId latest_job_ = 0;
  QTimer* search_timer_ = nullptr;
  std::string pending_search_;
  std::map<const QWidget*, ToolTip*> tooltips_;

  QPlainTextEdit* url_input_ = nullptr;
  QCheckBox* advanced_check_ = nullptr;  // advanced_expanded
  QWidget* advanced_content_ = nullptr;
  QCheckBox* custom_login_check_ = nullptr;  // custom_login_var
  QCheckBox* cross_domain_check_ = nullptr;  // cross_domain_var
  QPlainTextEdit* content_selectors_input_ = nullptr;
  QPlainTextEdit* exclude_patterns_input_ = nullptr;
  BoundedSpinBox* depth_input_ = nullptr;
  BoundedSpinBox* page_limit_input_ = nullptr;
  QCheckBox* discovery_mode_checkbox_ = nullptr;  // discovery_var
  QWidget* auth_section_ = nullptr;               // auth_frame with its outer margins
  QFrame* auth_frame_ = nullptr;
  QLineEdit* search_entry_ = nullptr;  // search_var
  QPushButton* clear_button_ = nullptr;
  QComboBox* client_collection_input_ = nullptr;  // collection_var
  QPushButton* refresh_button_ = nullptr;
  LogPane* logs_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* logout_button_ = nullptr;
};

}  // namespace quarn::gui
