#include "gui/WindowMain.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "gui/CrawlerApp.h"
#include "job/BrowserDirectory.h"
#include "log/ConsoleLog.h"

namespace quarn::gui {

namespace {

// Long enough for the first posted log lines to be drawn.
constexpr int kScreenshotDelayMs = 1000;

}  // namespace

int run_window(int argc, char** argv) {
  log::ConsoleLog::configure();
  QApplication application(argc, argv);

  WindowOptions options;
  // Chosen before anything can launch a browser; nothing checks that it exists.
  options.browser_directory = job::browser_directory();
  QPointer<CrawlerApp> window = new CrawlerApp(std::move(options));
  // on_closing destroys the window; the program ends with it, without waiting for the
  // event loop to run out of windows.
  QObject::connect(window.data(), &QObject::destroyed, &application, &QCoreApplication::quit);
  window->show();

  if (const char* path = std::getenv("QUARN_SCREENSHOT"); path && *path) {
    QString target = QString::fromLocal8Bit(path);
    QTimer::singleShot(kScreenshotDelayMs, window.data(), [window, target] {
      if (!window->grab().save(target)) log::startup_log.error("cannot save the screenshot");
      window->close();
    });
  }

  int code = application.exec();
  // The window destroys itself on close; when the loop ended some other way it goes here, and
  // its destructor lets stopped jobs close their browsers first.
  delete window.data();
  return code;
}

}  // namespace quarn::gui
