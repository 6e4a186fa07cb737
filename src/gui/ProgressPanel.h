#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "job/JobProgress.h"

class QLabel;
class QProgressBar;

namespace quarn::gui {

// The running job's progress bar and one line of its counters, between the log and the
// buttons. Hidden until the first Start; from a Start on it shows that job until the next
// Start. Stop, an error or the end freezes the figures with the outcome. UI thread only.
class ProgressPanel : public QWidget {
 public:
  explicit ProgressPanel(QWidget* parent = nullptr);

  // A new job: zeroed figures, shown, no longer frozen.
  void start(bool uploads);
  // The job's latest counters; ignored once frozen.
  void show_progress(const job::JobProgress& progress);
  // Keeps the figures as they stand, with `outcome` ("Completed", "Stopped", "Failed"). The
  // first freeze of a job wins: the completion notice that follows a Stop changes nothing.
  void freeze(const QString& outcome);

  bool frozen() const { return outcome_.has_value(); }
  std::optional<QString> outcome() const { return outcome_; }
  const job::JobProgress& figures() const { return progress_; }
  QProgressBar* bar() const { return bar_; }
  QLabel* counters() const { return counters_; }

  // The counters line for `progress`: crawled, failed, duplicates skipped, in upload mode
  // uploaded and upload failures, the elapsed time and the pages per minute.
  static QString counters_text(const job::JobProgress& progress);

 private:
  void redraw();

  QProgressBar* bar_ = nullptr;
  QLabel* counters_ = nullptr;
  job::JobProgress progress_;
  std::optional<QString> outcome_;
};

}  // namespace quarn::gui
