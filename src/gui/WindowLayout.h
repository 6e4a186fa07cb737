#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <map>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quarn::gui {

class BoundedSpinBox;
class LogPane;
class ProgressPanel;
class SettingsScroll;
class ToolTip;

// The window's widgets: the sections from top to bottom, their sizes, fonts, colours and hover
// help. It builds them into the top-level window and hands them out; what the controls do is
// the job controls' and the portal session controls' business. UI thread only.
class WindowLayout {
 public:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 1000;
  static constexpr int kLogLinesDiscovery = 15;
  static constexpr int kLogLinesUpload = 10;
  // Where the captions of the advanced settings wrap.
  static constexpr int kCaptionWrap = 400;

  // Titles and sizes `root` and builds every section into it; the upload section starts hidden.
  explicit WindowLayout(QMainWindow& root);
  WindowLayout(const WindowLayout&) = delete;
  WindowLayout& operator=(const WindowLayout&) = delete;

  // Places the window on its screen (place_window with the screen's geometry and the part of
  // it free of panels).
  void center_window();
  // The 800 by 1000 window centred on a screen of this size, rounding down: the placement
  // wherever it fits.
  void center_window(QSize screen);
  // Centres the window on `screen` at 800 by 1000 when that lies within `available`, the part
  // of the screen free of panels; otherwise sizes it to fit `available`, centred there, with
  // the settings scrolling, and lets it shrink to that size.
  void place_window(QRect screen, QRect available);
  // Shows the upload-data section directly under the discovery-mode row, or hides it.
  void show_upload_section(bool shown);
  bool upload_section_shown() const;
  const ToolTip* tooltip_of(const QWidget* widget) const;

  SettingsScroll* settings_scroll() const { return settings_scroll_; }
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
  ProgressPanel* progress() const { return progress_; }
  QPushButton* open_report_button() const { return open_report_button_; }
  QPushButton* start_button() const { return start_button_; }
  QPushButton* stop_button() const { return stop_button_; }
  QPushButton* logout_button() const { return logout_button_; }
  QComboBox* job_picker() const { return job_picker_; }
  QPushButton* save_job_button() const { return save_job_button_; }
  QPushButton* save_job_as_button() const { return save_job_as_button_; }
  QPushButton* delete_job_button() const { return delete_job_button_; }
  QPushButton* options_button() const { return options_button_; }
  QLabel* unsaved_label() const { return unsaved_label_; }

 private:
  void init_ui();
  void create_job_bar(QVBoxLayout* main);
  void create_general_settings(QVBoxLayout* main);
  QWidget* create_advanced_block();
  void add_pattern_block(QVBoxLayout* content, const QString& caption, QPlainTextEdit*& field,
                         const QString& help);
  void create_limits_row(QVBoxLayout* general);
  void create_discovery_mode_checkbox(QVBoxLayout* main);
  void create_upload_data_section(QVBoxLayout* main);
  void create_logging_section(QVBoxLayout* main);
  void create_progress_section(QVBoxLayout* main);
  void create_start_button(QVBoxLayout* main);
  void add_tooltip(QWidget* widget, const QString& text);

  QMainWindow& root_;
  std::map<const QWidget*, ToolTip*> tooltips_;

  SettingsScroll* settings_scroll_ = nullptr;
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
  ProgressPanel* progress_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* logout_button_ = nullptr;
  QPushButton* open_report_button_ = nullptr;
  QComboBox* job_picker_ = nullptr;
  QPushButton* save_job_button_ = nullptr;
  QPushButton* save_job_as_button_ = nullptr;
  QPushButton* delete_job_button_ = nullptr;
  QPushButton* options_button_ = nullptr;
  QLabel* unsaved_label_ = nullptr;
};

}  // namespace quarn::gui
