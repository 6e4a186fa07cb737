#pragma once

#include <QMainWindow>
#include <functional>
#include <string>
#include <type_traits>

#include "gui/JobControls.h"
#include "gui/SavedJobControls.h"
#include "gui/SessionControls.h"
#include "gui/StartStopButtons.h"
#include "gui/UiPoster.h"
#include "gui/WindowLayout.h"
#include "gui/WindowOptions.h"

namespace quarn {
class LoggerService;
}

namespace quarn::gui {

// The main window, made of three parts: its widgets (WindowLayout), the portal session
// controls (sign-in, search, picker, Logout, mode switches) and the job controls (Start, Stop,
// the error path). It wires them together, takes the log relay's lines and closes.
//
// Everything here belongs to the UI thread. Background threads reach the window only through
// the posting operations (log here; handle_error, handle_worker_finished and
// handle_token_expired of the job controls; handle_login_success and handle_search_results of
// the session controls): each posts a call onto the UI event loop and returns; posted calls run
// in posting order and are dropped once the window is gone.
class CrawlerApp : public QMainWindow {
 public:
  explicit CrawlerApp(WindowOptions options = {});
  ~CrawlerApp() override;

  // Any thread.
  void log(const std::string& message) const;
  // Whole numbers only: their decimal text is what a reader expects, where std::to_string would
  // write a flag as "1" and a fraction with six decimals.
  template <typename Number>
  requires std::is_integral_v<Number> &&
      (!std::is_same_v<Number, bool>)void log(Number value) const {
    log(std::to_string(value));
  }

  // The window close request: stops the threads and destroys the window.
  void on_closing();

  WindowLayout& widgets() { return widgets_; }
  const WindowLayout& widgets() const { return widgets_; }
  SessionControls& session() { return session_; }
  const SessionControls& session() const { return session_; }
  JobControls& jobs() { return jobs_; }
  const JobControls& jobs() const { return jobs_; }
  const StartStopButtons& buttons() const { return buttons_; }
  SavedJobControls& saved_jobs() { return saved_jobs_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  using LineCallback = std::function<void(const std::string&)>;

  LineCallback session_error_path();

  // First built and last gone: the parts post through it, and it is closed before they go.
  UiPoster poster_;
  WindowLayout widgets_;
  LineCallback log_;
  StartStopButtons buttons_;
  SessionControls session_;
  SavedJobControls saved_jobs_;
  JobControls jobs_;
  LoggerService& logger_service_;
};

}  // namespace quarn::gui
