#include "gui/CrawlerApp.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "gui/BoundedSpinBox.h"
#include "gui/LogPane.h"
#include "gui/OrchestratorJob.h"
#include "gui/PortalThread.h"
#include "gui/SpinBoxInput.h"
#include "gui/ToolTip.h"
#include "gui/WindowStyle.h"
#include "log/ConsoleLog.h"
#include "log/LoggerService.h"
#include "portal/LoginThread.h"
#include "portal/SearchThread.h"
#include "scraper/CrawlSession.h"
#include "text/Trim.h"

namespace quarn::gui {

namespace {

constexpr int kDepthMax = 10;
constexpr int kPageLimitMax = 5000;
constexpr int kLogLinesDiscovery = 15;
constexpr int kLogLinesUpload = 10;
constexpr auto kSearchDelay = std::chrono::milliseconds(500);

const char* const kContentSelectorHelp =
    "Enter CSS selectors for content areas to crawl.\n"
    "Format: area_name:selector1,selector2\n"
    "Examples:\n"
    "main:#content,.main-content\n"
    "article:.article,.page-content\n"
    "sidebar:#sidebar,.nav-menu";

const char* const kExcludePatternHelp =
    "Enter URL patterns to exclude from crawling. Patterns are matched as-is.\n"
    "Examples:\n"
    "/admin/*\n"
    "/private/*\n"
    "/api/*\n"
    "/login\n"
    "/logout";

// Rounds towards minus infinity, so a window larger than the screen sits symmetrically above
// and left of it.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

QLabel* make_label(const QString& text, QFont font = WindowStyle::label_font()) {
  auto* label = new QLabel(text);
  label->setFont(font);
  WindowStyle::paint_background(label);
  return label;
}

QFrame* make_frame() {
  auto* frame = new QFrame();
  WindowStyle::paint_background(frame);
  return frame;
}

QCheckBox* make_check(const QString& text, bool checked) {
  auto* check = new QCheckBox(text);
  check->setFont(WindowStyle::label_font());
  check->setChecked(checked);
  return check;
}

// A widget placed with space around it towards its neighbours; the space shows the parent's
// background.
QWidget* with_outer_margin(QWidget* inner, QMargins margins, Qt::Alignment alignment = {}) {
  auto* outer = new QWidget();
  auto* layout = new QVBoxLayout(outer);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  layout->addWidget(inner, 0, alignment);
  return outer;
}

QPlainTextEdit* make_text_field(int lines, std::optional<QFont> font = std::nullopt) {
  auto* field = new QPlainTextEdit();
  if (font) field->setFont(*font);
  field->setTabChangesFocus(true);
  int margins = 2 * (field->frameWidth() + static_cast<int>(field->document()->documentMargin()));
  field->setFixedHeight(WindowStyle::text_height(field, lines) + margins);
  return field;
}

QPushButton* make_large_button(const QString& text) {
  auto* button = new QPushButton(text);
  button->setFont(WindowStyle::large_button_font());
  // Ten pixels of extra height above and below the text.
  button->setFixedHeight(button->sizeHint().height() + 20);
  return button;
}

QPushButton* make_small_button(const QString& text) {
  auto* button = new QPushButton(text);
  button->setFont(WindowStyle::small_button_font());
  button->setFixedWidth(std::max(button->sizeHint().width(), WindowStyle::text_width(button, 7)));
  return button;
}

std::string text_of(const QPlainTextEdit* field) { return field->toPlainText().toStdString(); }

}  // namespace

CrawlerApp::CrawlerApp(WindowOptions options)
    : options_(std::move(options)), logger_service_(LoggerService::get_instance()) {
  setWindowTitle("Quarn Web Indexer");
  resize(kWidth, kHeight);
  setMinimumSize(kWidth, kHeight);
  if (options_.job) {
    job_ = options_.job;
  } else {
    scraper::SessionOptions session;
    session.layer.browser_dir = options_.browser_directory;
    job_ = orchestrator_job(std::move(session));
  }
  logger_service_.set_callback(log_callback_());
  init_ui();
  center_window();
  if (options_.sign_in_at_start) start_login_process();
}

CrawlerApp::~CrawlerApp() {
  // From here on nothing posted runs: the controls are about to go.
  poster_.close();
  cleanup_worker();
  wait_for_jobs_();
}

// ---------------------------------------------------------------- layout

void CrawlerApp::init_ui() {
  auto* main_container = new QWidget();
  WindowStyle::paint_background(main_container);
  auto* main = new QVBoxLayout(main_container);
  main->setContentsMargins(10, 10, 10, 10);
  main->setSpacing(0);
  setCentralWidget(main_container);

  create_general_settings(main);
  create_discovery_mode_checkbox(main);
  create_upload_data_section(main);
  create_logging_section(main);
  create_start_button(main);
  toggle_upload_data_section();
}

void CrawlerApp::create_general_settings(QVBoxLayout* main) {
  QFrame* general = make_frame();
  auto* layout = new QVBoxLayout(general);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);

  layout->addWidget(make_label("Target URLs (one per line):"), 0, Qt::AlignLeft);
  layout->addSpacing(5);
  url_input_ = make_text_field(5);
  layout->addWidget(url_input_);
  layout->addSpacing(10);

  // Advanced block: the switch, and under it the settings it shows and hides.
  QFrame* advanced = make_frame();
  auto* advanced_layout = new QVBoxLayout(advanced);
  advanced_layout->setContentsMargins(0, 0, 0, 0);
  advanced_layout->setSpacing(0);
  advanced_check_ = make_check("Advanced Settings", false);
  connect(advanced_check_, &QCheckBox::clicked, this, [this] { toggle_advanced_settings(); });
  advanced_layout->addWidget(advanced_check_, 0, Qt::AlignLeft);

  advanced_content_ = make_frame();
  auto* content_layout = new QVBoxLayout(advanced_content_);
  content_layout->setContentsMargins(0, 0, 0, 0);
  content_layout->setSpacing(0);
  const QMargins indented(20, 0, 0, 5);

  custom_login_check_ = make_check("Custom Login Flow", false);
  connect(custom_login_check_, &QCheckBox::clicked, this, [this] { toggle_custom_login(); });
  add_tooltip(custom_login_check_,
              "Enable custom login flow for websites that require manual login without SSO");
  content_layout->addWidget(with_outer_margin(custom_login_check_, indented, Qt::AlignLeft));

  // Read at Start only; toggling it does nothing else.
  cross_domain_check_ = make_check("Allow Cross-Domain Crawling", false);
  add_tooltip(cross_domain_check_,
              "Enable crawling of links to different domains. By default, crawler only follows "
              "links within the same domain.");
  content_layout->addWidget(with_outer_margin(cross_domain_check_, indented, Qt::AlignLeft));

  auto add_pattern_block = [&](const QString& caption, QPlainTextEdit*& field, const char* help) {
    QFrame* block = make_frame();
    auto* block_layout = new QVBoxLayout(block);
    block_layout->setContentsMargins(0, 0, 0, 0);
    block_layout->setSpacing(0);
    QLabel* label = make_label(caption);
    label->setWordWrap(true);
    label->setMaximumWidth(400);
    block_layout->addWidget(label, 0, Qt::AlignHCenter);
    block_layout->addSpacing(5);
    field = make_text_field(4, WindowStyle::pattern_field_font());
    add_tooltip(field, help);
    block_layout->addWidget(field);
    content_layout->addWidget(with_outer_margin(block, indented));
  };
  add_pattern_block("Enter content area selectors:", content_selectors_input_,
                    kContentSelectorHelp);
  add_pattern_block("Enter patterns to exclude from crawling (one per line):",
                    exclude_patterns_input_, kExcludePatternHelp);

  advanced_content_->hide();
  advanced_layout->addWidget(advanced_content_, 1);
  layout->addWidget(advanced, 1);
  layout->addSpacing(10);

  // Crawl limits.
  auto* limits = new QHBoxLayout();
  limits->setContentsMargins(0, 0, 0, 0);
  limits->setSpacing(0);
  auto add_limit = [&](const QString& caption, BoundedSpinBox*& spin, int initial, int max_value,
                       const QString& help) {
    limits->addWidget(make_label(caption));
    limits->addSpacing(5);
    spin = new BoundedSpinBox(initial, max_value);
    spin->setFixedWidth(spin->sizeHint().width() - WindowStyle::text_width(spin, 4) +
                        WindowStyle::text_width(spin, 5));
    add_tooltip(spin, help);
    limits->addWidget(spin);
    limits->addSpacing(10);
  };
  add_limit("Crawl Depth:", depth_input_, 1, kDepthMax,
            "Maximum number of link levels to follow from each starting URL. Higher values crawl "
            "deeper into the site.");
  add_limit("Page Limit:", page_limit_input_, 5, kPageLimitMax,
            "Maximum number of pages to crawl per job. Limits the total number of pages "
            "processed.");
  limits->addStretch(1);
  layout->addLayout(limits);

  main->addWidget(with_outer_margin(general, QMargins(5, 5, 5, 5)));
}

void CrawlerApp::create_discovery_mode_checkbox(QVBoxLayout* main) {
  QFrame* row = make_frame();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 5, 10, 5);
  discovery_mode_checkbox_ = make_check("Discovery Mode", true);
  connect(discovery_mode_checkbox_, &QCheckBox::clicked, this,
          [this] { toggle_upload_data_section(); });
  add_tooltip(discovery_mode_checkbox_, "Uncheck discovery mode to upload data to Quarn Portal");
  layout->addWidget(discovery_mode_checkbox_);
  layout->addStretch(1);
  main->addWidget(with_outer_margin(row, QMargins(5, 0, 5, 0)));
}

void CrawlerApp::create_upload_data_section(QVBoxLayout* main) {
  auth_frame_ = make_frame();
  auto* layout = new QVBoxLayout(auth_frame_);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);

  layout->addWidget(make_label("Target Collection:"), 0, Qt::AlignLeft);
  layout->addSpacing(5);

  layout->addWidget(make_label("Search collections:", WindowStyle::small_label_font()), 0,
                    Qt::AlignLeft);
  auto* search_row = new QHBoxLayout();
  search_row->setSpacing(5);
  search_entry_ = new QLineEdit();
  search_entry_->setMinimumWidth(WindowStyle::text_width(search_entry_, 50));
  search_entry_->installEventFilter(this);
  search_row->addWidget(search_entry_, 1);
  clear_button_ = make_small_button("Clear");
  connect(clear_button_, &QPushButton::clicked, this, [this] { clear_search(); });
  add_tooltip(clear_button_, "Clear search (show your collections)");
  search_row->addWidget(clear_button_);
  layout->addLayout(search_row);
  layout->addSpacing(5);

  auto* collection_row = new QHBoxLayout();
  collection_row->setSpacing(5);
  client_collection_input_ = new QComboBox();
  client_collection_input_->setEditable(false);
  client_collection_input_->setMinimumWidth(WindowStyle::text_width(client_collection_input_, 60));
  connect(client_collection_input_, &QComboBox::activated, this,
          [this] { on_collection_selected(); });
  collection_row->addWidget(client_collection_input_, 1);
  refresh_button_ = make_small_button("Refresh");
  connect(refresh_button_, &QPushButton::clicked, this, [this] { refresh_collections(); });
  add_tooltip(refresh_button_, "Click to refresh collections");
  collection_row->addWidget(refresh_button_);
  layout->addLayout(collection_row);

  auth_section_ = with_outer_margin(auth_frame_, QMargins(5, 5, 5, 5));
  auth_section_->hide();
  main->addWidget(auth_section_);
}

void CrawlerApp::create_logging_section(QVBoxLayout* main) {
  auto* frame = new QGroupBox("Logs");
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(10, 10, 10, 10);
  logs_ = new LogPane(kLogLinesUpload);
  layout->addWidget(logs_);
  main->addWidget(with_outer_margin(frame, QMargins(5, 5, 5, 5)), 1);
}

void CrawlerApp::create_start_button(QVBoxLayout* main) {
  QFrame* row = make_frame();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);

  auto* group = new QWidget();
  auto* group_layout = new QHBoxLayout(group);
  group_layout->setContentsMargins(0, 0, 0, 0);
  group_layout->setSpacing(10);
  start_button_ = make_large_button("Start");
  stop_button_ = make_large_button("Stop");
  logout_button_ = make_large_button("Logout");
  connect(start_button_, &QPushButton::clicked, this, [this] { start_scraper(); });
  connect(stop_button_, &QPushButton::clicked, this, [this] { stop_scraper(); });
  connect(logout_button_, &QPushButton::clicked, this, [this] { logout(); });
  group_layout->addWidget(start_button_, 1);
  group_layout->addWidget(stop_button_, 1);
  layout->addWidget(group, 1);
  layout->addWidget(logout_button_);

  start_button_->setEnabled(true);
  stop_button_->setEnabled(false);
  logout_button_->setEnabled(false);
  main->addWidget(with_outer_margin(row, QMargins(5, 5, 5, 5)));
}

void CrawlerApp::add_tooltip(QWidget* widget, const QString& text) {
  tooltips_[widget] = new ToolTip(widget, text);
}

const ToolTip* CrawlerApp::tooltip_of(const QWidget* widget) const {
  auto it = tooltips_.find(widget);
  return it == tooltips_.end() ? nullptr : it->second;
}

bool CrawlerApp::upload_section_shown() const { return !auth_section_->isHidden(); }

void CrawlerApp::center_window() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) center_window(screen->geometry().size());
}

void CrawlerApp::center_window(QSize screen) {
  move(floor_half(screen.width() - kWidth), floor_half(screen.height() - kHeight));
}

// ---------------------------------------------------------------- posting

CrawlerApp::LineCallback CrawlerApp::log_callback_() const {
  UiPoster::Post post = poster_.handle();
  auto* self = const_cast<CrawlerApp*>(this);
  return [post, self](const std::string& message) {
    post([self, message] { self->append_log_(message); });
  };
}

void CrawlerApp::log(const std::string& message) const { log_callback_()(message); }

void CrawlerApp::append_log_(const std::string& message) {
  logs_->append_line(QString::fromStdString(message));
}

void CrawlerApp::handle_error(const std::string& error_msg) const {
  auto* self = const_cast<CrawlerApp*>(this);
  poster_.post([self, error_msg] { self->run_error_path_(error_msg); });
}

void CrawlerApp::handle_worker_finished(JobId job) const {
  auto* self = const_cast<CrawlerApp*>(this);
  poster_.post([self, job] { self->finish_job_(job); });
}

void CrawlerApp::handle_token_expired() const {
  auto* self = const_cast<CrawlerApp*>(this);
  poster_.post([self] { self->run_token_expired_(); });
}

void CrawlerApp::run_token_expired_() {
  // With a token this only reloads the collections; it neither signs in again nor restarts
  // the job.
  log("Token expired. Attempting to refresh...");
  start_login_process();
}

void CrawlerApp::handle_login_success(const std::string& token,
                                      std::vector<CollectionEntry> collections) const {
  auto* self = const_cast<CrawlerApp*>(this);
  poster_.post([self, token, collections = std::move(collections)] {
    self->apply_login_success_(token, collections);
  });
}

void CrawlerApp::handle_search_results(std::vector<CollectionEntry> collections) const {
  auto* self = const_cast<CrawlerApp*>(this);
  poster_.post([self, collections = std::move(collections)] {
    self->apply_search_results_(collections);
  });
}

// ---------------------------------------------------------------- error path and job ends

void CrawlerApp::run_error_path_(const std::string& error_msg) {
  log("ERROR: " + error_msg);
  cleanup_worker();
  if (discovery_mode_() || current_collection_) {
    start_button_->setEnabled(true);
    stop_button_->setEnabled(false);
  }
}

void CrawlerApp::run_job_error_path_(JobId job, const std::string& error_msg) {
  // A job that was replaced by a newer one still shows its error, but must not stop the newer
  // job or change its buttons.
  if (job == latest_job_) {
    run_error_path_(error_msg);
  } else {
    log("ERROR: " + error_msg);
  }
}

void CrawlerApp::finish_job_(JobId job) {
  if (job == latest_job_) {
    start_button_->setEnabled(true);
    stop_button_->setEnabled(false);
  }
  log("Indexing process completed");
}

void CrawlerApp::cleanup_worker() {
  if (worker_) {
    worker_->stop();
    worker_.reset();
  }
  if (thread_) {
    thread_->stop();
    thread_.reset();
  }
}

void CrawlerApp::stop_scraper() {
  log("Stopping the indexing process...");
  cleanup_worker();
  start_button_->setEnabled(true);
  stop_button_->setEnabled(false);
  log("Indexing process stopped");
}

void CrawlerApp::on_closing() {
  log("Shutting down...");
  cleanup_worker();
  hide();
  deleteLater();
}

void CrawlerApp::closeEvent(QCloseEvent* event) {
  on_closing();
  event->accept();
}

void CrawlerApp::wait_for_jobs_() {
  // Stopped jobs close their browsers while they unwind; leaving before that would leave
  // Chromium running. The wait is bounded so that a stuck job cannot hold the program open.
  auto deadline = std::chrono::steady_clock::now() + options_.close_wait;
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

JobForm CrawlerApp::read_form_() const {
  JobForm form;
  form.url_text = text_of(url_input_);
  form.exclude_text = text_of(exclude_patterns_input_);
  form.content_selector_text = text_of(content_selectors_input_);
  // The key validator keeps both texts readable; the fallbacks never apply in practice.
  form.depth = static_cast<int>(
      read_whole_integer(depth_input_->text().toStdString()).value_or(depth_input_->value()));
  form.page_limit = static_cast<int>(read_whole_integer(page_limit_input_->text().toStdString())
                                         .value_or(page_limit_input_->value()));
  form.custom_login = custom_login_check_->isChecked();
  form.discovery_mode = discovery_mode_();
  form.allow_cross_domain = cross_domain_check_->isChecked();
  form.token = current_token_;
  form.collection = current_collection_;
  return form;
}

void CrawlerApp::start_scraper() {
  start_button_->setEnabled(false);
  stop_button_->setEnabled(true);

  JobAssembly assembly(options_.network, options_.address_policy);
  LineCallback line = log_callback_();
  std::optional<scraper::JobSettings> settings = assembly.assemble(read_form_(), line);
  if (!settings) {
    handle_error("No Valid URLs provided to run Crawler");
    stop_button_->setEnabled(false);
    return;
  }

  cleanup_worker();
  std::erase_if(unfinished_jobs_, [](const auto& job) { return job->finished(); });

  const JobId job = ++latest_job_;
  UiPoster::Post post = poster_.handle();
  CrawlerApp* self = this;
  auto worker = std::make_shared<AsyncWorker>(
      std::move(*settings),
      [post, self, job] { post([self, job] { self->finish_job_(job); }); },
      line,
      [post, self, job](const std::string& error_msg) {
        post([self, job, error_msg] { self->run_job_error_path_(job, error_msg); });
      },
      [post, self] { post([self] { self->run_token_expired_(); }); },
      job_);
  thread_ = worker;
  unfinished_jobs_.push_back(worker);
  worker->start();
}

// ---------------------------------------------------------------- portal session controls

bool CrawlerApp::discovery_mode_() const { return discovery_mode_checkbox_->isChecked(); }

bool CrawlerApp::has_token_() const { return current_token_ && !current_token_->empty(); }

void CrawlerApp::start_login_process() {
  log("Starting login process...");
  start_login_thread_();
}

void CrawlerApp::start_login_thread_() {
  // Without a token: the full sign-in in a visible browser; with one: a collection refresh.
  if (!options_.portal_threads) return;
  UiPoster::Post post = poster_.handle();
  CrawlerApp* self = this;
  portal::SignInOptions options;
  options.layer.browser_dir = options_.browser_directory;
  if (options_.adjust_sign_in) options_.adjust_sign_in(options);
  auto thread = std::make_shared<portal::LoginThread>(
      [post, self](const std::string& token, const std::vector<CollectionEntry>& collections) {
        post([self, token, collections] { self->apply_login_success_(token, collections); });
      },
      [post, self](const std::string& message) {
        post([self, message] { self->run_error_path_(message); });
      },
      log_callback_(), has_token_() ? current_token_ : std::nullopt, std::move(options));
  worker_ = std::make_unique<PortalThread<portal::LoginThread>>(thread);
  thread->start();
}

void CrawlerApp::start_search_thread_(const std::string& search_term) {
  if (!options_.portal_threads) return;
  UiPoster::Post post = poster_.handle();
  CrawlerApp* self = this;
  auto thread = std::make_shared<portal::SearchThread>(
      *current_token_, search_term,
      [post, self](const std::vector<CollectionEntry>& collections) {
        post([self, collections] { self->apply_search_results_(collections); });
      },
      [post, self](const std::string& message) {
        post([self, message] { self->run_error_path_(message); });
      },
      log_callback_());
  worker_ = std::make_unique<PortalThread<portal::SearchThread>>(thread);
  thread->start();
}

void CrawlerApp::refresh_collections() {
  if (has_token_()) {
    log("Refreshing collections...");
    start_login_thread_();
  } else {
    start_login_process();
  }
}

void CrawlerApp::fill_picker_(const std::vector<CollectionEntry>& collections) {
  collection_display_to_obj_.clear();
  for (const auto& entry : collections) {
    std::string display = display_text(entry);
    auto it = std::find_if(collection_display_to_obj_.begin(), collection_display_to_obj_.end(),
                           [&](const auto& item) { return item.first == display; });
    if (it != collection_display_to_obj_.end()) {
      it->second = entry;
    } else {
      collection_display_to_obj_.emplace_back(std::move(display), entry);
    }
  }
  client_collection_input_->clear();
  for (const auto& [display, entry] : collection_display_to_obj_)
    client_collection_input_->addItem(QString::fromStdString(display));
}

void CrawlerApp::empty_picker_() {
  client_collection_input_->clear();
}

void CrawlerApp::apply_login_success_(const std::string& token,
                                      const std::vector<CollectionEntry>& collections) {
  current_token_ = token;
  fill_picker_(collections);
  if (!collection_display_to_obj_.empty()) {
    client_collection_input_->setCurrentIndex(0);
    current_collection_ = collection_display_to_obj_.front().second;
    log("Login successful, collections loaded");
    start_button_->setEnabled(true);
  } else {
    current_collection_.reset();
    empty_picker_();
    log("Login successful, but no collections were found. You cannot start indexing without a "
        "collection in non discovery mode.");
    if (!discovery_mode_()) start_button_->setEnabled(false);
    stop_button_->setEnabled(false);
  }
  logout_button_->setEnabled(true);
}

void CrawlerApp::apply_search_results_(const std::vector<CollectionEntry>& collections) {
  fill_picker_(collections);
  if (!collection_display_to_obj_.empty()) {
    client_collection_input_->setCurrentIndex(0);
    current_collection_ = collection_display_to_obj_.front().second;
    log("Found " + std::to_string(collections.size()) + " collections");
  } else {
    current_collection_.reset();
    empty_picker_();
    log("No collections found matching search term");
  }
  start_button_->setEnabled(discovery_mode_() || current_collection_.has_value());
}

void CrawlerApp::on_collection_selected() {
  std::string display = client_collection_input_->currentText().toStdString();
  auto it = std::find_if(collection_display_to_obj_.begin(), collection_display_to_obj_.end(),
                         [&](const auto& item) { return item.first == display; });
  if (it == collection_display_to_obj_.end()) {
    current_collection_.reset();
  } else {
    current_collection_ = it->second;
  }
}

bool CrawlerApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_entry_ && event->type() == QEvent::KeyRelease) on_search_change();
  return QMainWindow::eventFilter(watched, event);
}

void CrawlerApp::on_search_change() {
  pending_search_ = text::trim(search_entry_->text().toStdString());
  if (!search_timer_) {
    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    connect(search_timer_, &QTimer::timeout, this, [this] { perform_search(pending_search_); });
  }
  // Each key release replaces the pending search.
  search_timer_->start(kSearchDelay);
}

void CrawlerApp::perform_search(const std::string& search_term) {
  if (!has_token_()) return;
  if (search_term.empty()) {
    clear_search();
    return;
  }
  log("Searching collections for '" + search_term + "'...");
  start_search_thread_(search_term);
}

void CrawlerApp::clear_search() {
  search_entry_->clear();
  empty_picker_();
  current_collection_.reset();
  if (has_token_()) {
    log("Loading your collections...");
    start_login_thread_();
  }
}

void CrawlerApp::logout() {
  invalidate_token();
  scraper::CrawlSession::clear_auth_state();
  log("Cleared browser state");
  logout_button_->setEnabled(false);
  if (!discovery_mode_()) start_button_->setEnabled(false);
}

void CrawlerApp::invalidate_token() {
  current_token_.reset();
  current_collection_.reset();
  empty_picker_();
  search_entry_->clear();
  log("Token invalidated.");
}

void CrawlerApp::toggle_upload_data_section() {
  if (discovery_mode_()) {
    log("Switching to Discovery Mode");
    auth_section_->hide();
    logs_->set_height_in_lines(kLogLinesDiscovery);
    start_button_->setEnabled(true);
    return;
  }
  auth_section_->show();
  logs_->set_height_in_lines(kLogLinesUpload);
  if (!current_collection_) {
    start_button_->setEnabled(false);
    stop_button_->setEnabled(false);
    log("Non Discovery Mode: Click refresh button to load your collections");
    if (has_token_()) log("You need to select a collection to start indexing in non discovery mode.");
  } else {
    start_button_->setEnabled(true);
  }
}

void CrawlerApp::toggle_advanced_settings() {
  if (advanced_check_->isChecked()) {
    advanced_content_->show();
  } else {
    // Set without its message: collapsing is not a choice about the login flow.
    custom_login_check_->setChecked(false);
    advanced_content_->hide();
  }
}

void CrawlerApp::toggle_custom_login() {
  log(custom_login_check_->isChecked() ? "Custom login flow enabled - manual login will be required"
                                       : "Custom login flow disabled");
}

}  // namespace quarn::gui
