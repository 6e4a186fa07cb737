/*
 * Shows a job's progress as a bar with a line of counters below it. start clears the last job's
 * figures and outcome and reveals the panel, show_progress replaces the figures, and freeze puts
 * the outcome before the bar's text. Once frozen, later figures and outcomes are ignored, so the
 * first outcome stays.
 */
#include "gui/ProgressPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

#include "gui/WindowStyle.h"

namespace quarn::gui {

namespace {

// "42s", "3:07", "1:02:09": short while it is short.
QString duration(double seconds) {
  const long long whole = std::llround(std::max(0.0, seconds));
  if (whole < 60) return QString::number(whole) + "s";
  // 3729 seconds give 1, 2 and 9, shown as 1:02:09; minutes are padded to two digits only when
  // hours precede them, so 187 seconds read 3:07.
  const long long hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
  const QString tail =
      QString("%1:%2").arg(minutes, hours ? 2 : 1, 10, QChar('0')).arg(rest, 2, 10, QChar('0'));
  return hours ? QString::number(hours) + ":" + tail : tail;
}

}  // namespace

ProgressPanel::ProgressPanel(QWidget* parent) : QWidget(parent) {
  WindowStyle::paint_background(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(15, 0, 15, 0);
  layout->setSpacing(2);
  bar_ = new QProgressBar();
  bar_->setTextVisible(true);
  counters_ = new QLabel();
  counters_->setFont(WindowStyle::counters_font());
  WindowStyle::paint_background(counters_);
  layout->addWidget(bar_);
  layout->addWidget(counters_);
  hide();
}

QString ProgressPanel::counters_text(const job::JobProgress& progress) {
  QString text = QString("Crawled %1 · Failed %2 · Duplicates skipped %3")
                     .arg(progress.crawled)
                     .arg(progress.failed)
                     .arg(progress.duplicates_skipped);
  if (progress.uploads) {
    text += QString(" · Uploaded %1 · Upload failures %2")
                .arg(progress.uploaded)
                .arg(progress.upload_failures);
  }
  text += " · " + duration(progress.elapsed);
  text += " · " + QString::number(progress.pages_per_minute(), 'f', 1) + " pages/min";
  return text;
}

void ProgressPanel::start(bool uploads) {
  progress_ = job::JobProgress{};
  // Shows the upload counters from the start. show_progress replaces the whole struct, so each
  // later progress must carry this flag itself.
  progress_.uploads = uploads;
  outcome_.reset();
  redraw();
  show();
}

void ProgressPanel::show_progress(const job::JobProgress& progress) {
  if (frozen()) return;
  progress_ = progress;
  redraw();
}

void ProgressPanel::freeze(const QString& outcome) {
  if (frozen()) return;
  outcome_ = outcome;
  redraw();
}

void ProgressPanel::redraw() {
  // The range goes first, because Qt ignores a value outside the bar's current range.
  bar_->setRange(0, progress_.bar_maximum());
  bar_->setValue(progress_.bar_value());
  QString format = "%v of %m pages";
  // An outcome outranks the phase, so a job frozen while uploading shows its outcome.
  if (outcome_) {
    format = *outcome_ + ": " + format;
  } else if (progress_.phase == job::JobProgress::Phase::Uploading) {
    format = "Crawl done, uploading the queued pages: " + format;
  }
  bar_->setFormat(format);
  counters_->setText(counters_text(progress_));
}

}  // namespace quarn::gui
