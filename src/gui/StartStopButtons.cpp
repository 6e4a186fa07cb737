/*
 * Gates requests to enable two buttons on one running flag, which job_started sets and job_ended
 * clears.
 */
#include "gui/StartStopButtons.h"

#include <QPushButton>

namespace quarn::gui {

StartStopButtons::StartStopButtons(QPushButton& start, QPushButton& stop)
    : start_(start), stop_(stop) {}

void StartStopButtons::set_start_enabled(bool enabled) {
  start_.setEnabled(enabled && !job_running_);
}

void StartStopButtons::set_stop_enabled(bool enabled) {
  stop_.setEnabled(enabled || job_running_);
}

void StartStopButtons::job_started() {
  job_running_ = true;
  start_.setEnabled(false);
  stop_.setEnabled(true);
}

// Leaves both buttons as they are; they change with the next request.
void StartStopButtons::job_ended() {
  job_running_ = false;
}

}  // namespace quarn::gui
