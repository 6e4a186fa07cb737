/*
 * Runs one job as a coroutine on its own thread and turns its end into callbacks. The thread gets
 * two functions: one awaits the job and reports its outcome, the other reports what escaped the
 * first and then sends the completion notice. Both hold the shared state, so it stays alive for
 * the thread even after the AsyncWorker is gone.
 */
#include "gui/AsyncWorker.h"

#include "log/ConsoleLog.h"

namespace quarn::gui {

AsyncWorker::AsyncWorker(settings::JobSettings config, Notice callback, LineCallback log_callback,
                         LineCallback error_callback, Notice token_expired_callback,
                         JobFunction job, job::JobFeedback feedback)
    : shared_(std::make_shared<Shared>()) {
  shared_->config = std::move(config);
  shared_->callback = std::move(callback);
  shared_->log_callback = std::move(log_callback);
  shared_->error_callback = std::move(error_callback);
  shared_->token_expired_callback = std::move(token_expired_callback);
  shared_->job = std::move(job);
  shared_->feedback = std::move(feedback);
}

void AsyncWorker::start() {
  thread_.start(
      [shared = shared_](runtime::EventLoop& loop) { return run_orchestrator_(loop, shared); },
      [shared = shared_](std::exception_ptr failure) { finish_(*shared, failure); });
}

void AsyncWorker::stop() {
  // Each task of the job is cancelled at its current wait and unwinds through its own
  // clean-up (pages, contexts and the browser are closed that way).
  thread_.stop();
}

// The state is taken by value so that the coroutine frame owns a reference to it across every
// suspension.
runtime::Awaitable<void> AsyncWorker::run_orchestrator_(runtime::EventLoop& loop,
                                                        std::shared_ptr<Shared> shared) {
  job::JobOutcome outcome = co_await job::outcome_of(
      shared->job(loop, shared->config, shared->log_callback, shared->feedback));
  // A callback that throws here is a failure outside the job: the thread's end reports it.
  report_(*shared, outcome);
}

void AsyncWorker::report_(const Shared& shared, const job::JobOutcome& outcome) {
  using Kind = job::JobOutcome::Kind;
  // Completion is silent here because the notice from finish_ announces it. Cancellation goes to
  // the log rather than the error callback, since a stopped job has not failed.
  switch (outcome.kind) {
    case Kind::Completed:
      break;
    case Kind::Cancelled:
      shared.log_callback(outcome.line());
      break;
    case Kind::TokenExpired:
      shared.token_expired_callback();
      break;
    case Kind::Failed:
    case Kind::ThreadFailed:
      shared.error_callback(outcome.line());
      break;
  }
}

void AsyncWorker::finish_(const Shared& shared, std::exception_ptr failure) {
  try {
    // Reported before the notice, so that in the window an error is handled ahead of the job's
    // closing line.
    report_(shared, job::JobOutcome::of_thread(failure));
    shared.callback();
  } catch (const std::exception& e) {
    log::startup_log.error(std::string("job thread could not report its end: ") + e.what());
  }
}

bool AsyncWorker::wait_finished(std::chrono::milliseconds limit) const {
  return thread_.wait_finished(limit);
}

bool AsyncWorker::finished() const {
  return thread_.finished();
}

}  // namespace quarn::gui
