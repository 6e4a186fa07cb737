#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "gui/JobFunction.h"
#include "job/JobOutcome.h"
#include "runtime/WorkerThread.h"
#include "settings/JobSettings.h"

namespace quarn::gui {

// One job on a thread of its own with its own event loop. Every way the job can end becomes a
// line or a callback, and the completion notice always comes last. The thread never keeps the
// process alive.
//
// Created, started and stopped on the UI thread; the callbacks are called on the job thread
// and must post (the window's do).
class AsyncWorker {
 public:
  using Notice = std::function<void()>;
  using LineCallback = std::function<void(const std::string&)>;

  // `feedback`'s callbacks are called on the job thread too, and must post.
  AsyncWorker(settings::JobSettings config, Notice callback, LineCallback log_callback,
              LineCallback error_callback, Notice token_expired_callback, JobFunction job,
              job::JobFeedback feedback = {});
  // A job still running is left to end on its own: its state is shared with the thread.
  ~AsyncWorker() = default;
  AsyncWorker(const AsyncWorker&) = delete;
  AsyncWorker& operator=(const AsyncWorker&) = delete;

  // Starts the thread, which runs the job until it ends. Once only.
  void start();

  // Asks the job's loop to cancel every task of the job and returns at once. A stop before the
  // loop runs is kept and applied as soon as it does; after the loop has closed, or before
  // start(), it does nothing.
  void stop();

  // Waits, at most `limit`, for the thread to have sent its completion notice.
  bool wait_finished(std::chrono::milliseconds limit) const;
  bool finished() const;

 private:
  struct Shared {
    settings::JobSettings config;
    Notice callback;
    LineCallback log_callback;
    LineCallback error_callback;
    Notice token_expired_callback;
    JobFunction job;
    job::JobFeedback feedback;
  };

  static runtime::Awaitable<void> run_orchestrator_(runtime::EventLoop& loop,
                                                    std::shared_ptr<Shared> shared);
  static void report_(const Shared& shared, const job::JobOutcome& outcome);
  static void finish_(const Shared& shared, std::exception_ptr failure);

  std::shared_ptr<Shared> shared_;
  // Cancelling: a stopped job unwinds at once, closing its pages and browser on the way.
  runtime::WorkerThread thread_{runtime::StopPolicy::CancelTasks};
};

}  // namespace quarn::gui
