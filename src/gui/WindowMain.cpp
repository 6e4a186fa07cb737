#include "gui/WindowMain.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "gui/CrawlerApp.h"
#include "gui/OptionsDialog.h"
#include "job/BrowserDirectory.h"
#include "log/ConsoleLog.h"

namespace quarn::gui {

namespace {

// Long enough for the first posted log lines to be drawn.
constexpr int kScreenshotDelayMs = 1000;
// Long enough for a job's progress bar to have moved.
constexpr int kJobScreenshotDelayMs = 15000;

// The window's picture, and the Options dialog's when `options_target` is not empty.
void save_pictures(CrawlerApp& window, const QString& target, const QString& options_target) {
  if (!window.grab().save(target)) log::startup_log.error("cannot save the screenshot");
  if (options_target.isEmpty()) return;
  OptionsDialog dialog(window.saved_jobs().saved_job(), &window);
  dialog.show();
  QApplication::processEvents();
  if (!dialog.grab().save(options_target))
    log::startup_log.error("cannot save the picture of the options");
}

// Written by the signal handler, read on the UI thread.
int signal_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  const char byte = 1;
  // Only async-signal-safe calls here; a full pipe already carries the request.
  [[maybe_unused]] ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP close the window as its close button does, so that the jobs stop
// and the program's end removes the browser profiles instead of leaving them behind.
void close_on_quit_signals(QApplication& application, const QPointer<CrawlerApp>& window) {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, [&window] {
    char drained[16];
    while (::read(signal_pipe[0], drained, sizeof drained) > 0) {
    }
    if (window) {
      window->close();
    } else {
      QCoreApplication::quit();
    }
  });
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
}

}  // namespace

int run_window(int argc, char** argv) {
  log::ConsoleLog::configure();
  QApplication application(argc, argv);
  QPointer<CrawlerApp> window;
  // Before the window, whose construction starts the sign-in and its browser.
  close_on_quit_signals(application, window);

  WindowOptions options;
  // Chosen before anything can launch a browser; nothing checks that it exists.
  options.browser_directory = job::browser_directory();
  const char* screenshot = std::getenv("QUARN_SCREENSHOT");
  const bool picture_of_a_job = screenshot && *screenshot && std::getenv("QUARN_SCREENSHOT_JOB");
  if (picture_of_a_job) options.sign_in_at_start = false;
  window = new CrawlerApp(std::move(options));
  // on_closing destroys the window; the program ends with it, without waiting for the
  // event loop to run out of windows.
  QObject::connect(window.data(), &QObject::destroyed, &application, &QCoreApplication::quit);
  window->show();
  // Placed again now that the window manager's frame may be known, so that it fits too.
  window->widgets().center_window();

  if (screenshot && *screenshot) {
    if (picture_of_a_job) window->widgets().start_button()->click();
    QString target = QString::fromLocal8Bit(screenshot);
    const char* options_picture = std::getenv("QUARN_SCREENSHOT_OPTIONS");
    QString options_target = options_picture ? QString::fromLocal8Bit(options_picture) : QString();
    QTimer::singleShot(picture_of_a_job ? kJobScreenshotDelayMs : kScreenshotDelayMs, window.data(),
                       [window, target, options_target] {
                         save_pictures(*window, target, options_target);
                         window->close();
                       });
  }

  int code = application.exec();
  // A second request while stopped jobs unwind ends the program at once; the next start
  // removes what it leaves.
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::signal(number, SIG_DFL);
  // The window destroys itself on close; when the loop ended some other way it goes here, and
  // its destructor lets stopped jobs close their browsers first.
  delete window.data();
  return code;
}

}  // namespace quarn::gui
