#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/CrawlerApp.h"
#include "gui/LogPane.h"
#include "gui/WindowOptions.h"
#include "support/FakeNetwork.h"

namespace quarn::gui::test {

// Runs the UI event loop until `done` holds. The limit only keeps a broken test from hanging.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Lets every call already posted run.
inline void pump() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A window without a portal: the sign-in and search threads are not started.
inline std::unique_ptr<CrawlerApp> bare_window(WindowOptions options = {}) {
  options.portal_threads = false;
  auto window = std::make_unique<CrawlerApp>(std::move(options));
  pump();
  return window;
}

// The last `n` lines, or all of them when there are fewer.
inline std::vector<std::string> tail(const std::vector<std::string>& lines, size_t n) {
  return std::vector<std::string>(lines.end() - static_cast<long>(std::min(n, lines.size())),
                                  lines.end());
}

// The log pane's lines; a message with line breaks counts as several lines.
inline std::vector<std::string> log_lines(const CrawlerApp& window) {
  std::vector<std::string> lines;
  QString text = window.widgets().logs()->toPlainText();
  QStringList parts = text.split('\n');
  if (!parts.isEmpty() && parts.back().isEmpty()) parts.removeLast();
  for (const auto& part : parts) lines.push_back(part.toStdString());
  return lines;
}

inline bool has_line(const CrawlerApp& window, const std::string& line) {
  for (const auto& l : log_lines(window)) {
    if (l == line) return true;
  }
  return false;
}

using test_support::fake_network;

}  // namespace quarn::gui::test
