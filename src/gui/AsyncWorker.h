#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gui/JobFunction.h"
#include "runtime/LoopThread.h"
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
  ~AsyncWorker();
  AsyncWorker(const AsyncWorker&) = delete;
  AsyncWorker& operator=(const AsyncWorker&) = delete;

  // Starts the thread, which runs the job until it ends. Once only.
  void start();

  // Asks the job's loop to cancel every task of the job and returns at once. A stop before the
  // loop runs is kept and applied as soon as it does; after the loop has closed it does nothing.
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

    mutable std::mutex mutex;
    mutable std::condition_variable done_changed;
    bool done = false;
  };

  static runtime::Awaitable<void> run_orchestrator_(runtime::EventLoop& loop,
                                                    std::shared_ptr<Shared> shared);
  static void finish_(Shared& shared, std::exception_ptr failure);
  void cancel_tasks_();

  std::shared_ptr<Shared> shared_;
  bool started_ = false;
  runtime::LoopThread thread_;
};

}  // namespace quarn::gui
