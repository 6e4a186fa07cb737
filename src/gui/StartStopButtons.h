#pragma once

class QPushButton;

namespace quarn::gui {

// Start and Stop, as the window's rules set them. The portal session controls and the error
// path ask for each to be enabled or disabled; while a job runs, Start stays disabled and Stop
// enabled whatever they ask, so that a running job can always be stopped and is never replaced
// or cancelled by a press on a Start that a sign-in result or a mode switch enabled.
// UI thread only.
class StartStopButtons {
 public:
  StartStopButtons(QPushButton& start, QPushButton& stop);
  StartStopButtons(const StartStopButtons&) = delete;
  StartStopButtons& operator=(const StartStopButtons&) = delete;

  void set_start_enabled(bool enabled);
  void set_stop_enabled(bool enabled);

  // A job was started: Start disabled and Stop enabled until job_ended.
  void job_started();
  // The job finished, was stopped, or the window forgot it: the buttons follow requests again.
  void job_ended();
  bool job_running() const { return job_running_; }

 private:
  QPushButton& start_;
  QPushButton& stop_;
  bool job_running_ = false;
};

}  // namespace quarn::gui
