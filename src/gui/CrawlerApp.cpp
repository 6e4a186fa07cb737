#include "gui/CrawlerApp.h"

#include <QCloseEvent>
#include <QString>

#include "gui/LogPane.h"
#include "log/LoggerService.h"

namespace quarn::gui {

namespace {

// Each line is posted and appended to the pane on the UI thread, in posting order.
std::function<void(const std::string&)> log_into(UiPoster::Handle poster, LogPane& pane) {
  return [pane = UiHandle<LogPane>(std::move(poster), pane)](const std::string& message) {
    pane.post([message](LogPane& logs) { logs.append_line(QString::fromStdString(message)); });
  };
}

}  // namespace

CrawlerApp::CrawlerApp(WindowOptions options)
    : widgets_(*this),
      log_(log_into(poster_.handle(), *widgets_.logs())),
      buttons_(*widgets_.start_button(), *widgets_.stop_button()),
      session_(options, widgets_, buttons_, poster_.handle(), log_, session_error_path()),
      saved_jobs_(options, widgets_, session_, log_),
      jobs_(options, widgets_, session_, saved_jobs_, buttons_, poster_.handle(), log_),
      logger_service_(LoggerService::get_instance()) {
  logger_service_.set_callback(log_);
  // Brings the window into the layout of the current mode: discovery mode at start.
  session_.toggle_upload_data_section();
  widgets_.center_window();
  if (options.sign_in_at_start) session_.start_login_process();
}

CrawlerApp::~CrawlerApp() {
  // From here on nothing posted runs: the controls are about to go.
  poster_.close();
  jobs_.cleanup_worker();
  jobs_.wait_for_jobs();
}

// The sign-in and search threads report into the job controls' error path, which is built
// after the session controls; the posted call reaches it through the window.
CrawlerApp::LineCallback CrawlerApp::session_error_path() {
  return [window = UiHandle<CrawlerApp>(poster_.handle(), *this)](const std::string& message) {
    window.post([message](CrawlerApp& app) { app.jobs_.run_error_path(message); });
  };
}

void CrawlerApp::log(const std::string& message) const {
  log_(message);
}

void CrawlerApp::on_closing() {
  log("Shutting down...");
  jobs_.cleanup_worker();
  hide();
  deleteLater();
}

void CrawlerApp::closeEvent(QCloseEvent* event) {
  on_closing();
  event->accept();
}

}  // namespace quarn::gui
