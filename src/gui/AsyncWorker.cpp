#include "gui/AsyncWorker.h"

#include <algorithm>

#include "error/Error.h"
#include "log/ConsoleLog.h"
#include "runtime/Errors.h"
#include "text/AsciiCase.h"

namespace quarn::gui {

namespace {

bool mentions_expired_token(const std::string& message) {
  return text::ascii_lower(message).find("expired token") != std::string::npos;
}

bool is_cancellation(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const runtime::Cancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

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

// A job still running is left to end on its own (the LoopThread detaches); its state is shared
// with the thread, so nothing it uses goes away.
AsyncWorker::~AsyncWorker() = default;

void AsyncWorker::start() {
  if (started_) return;
  started_ = true;
  thread_.start(
      [shared = shared_](runtime::EventLoop& loop) { return run_orchestrator_(loop, shared); },
      [shared = shared_](std::exception_ptr failure) { finish_(*shared, failure); });
}

void AsyncWorker::stop() {
  if (started_) cancel_tasks_();
}

void AsyncWorker::cancel_tasks_() {
  // Runs on the job's loop and cancels each of its tasks at its current wait; every task then
  // unwinds through its own clean-up (pages, contexts and the browser are closed that way).
  thread_.handle().cancel_all_tasks();
}

runtime::Awaitable<void> AsyncWorker::run_orchestrator_(runtime::EventLoop& loop,
                                                        std::shared_ptr<Shared> shared) {
  std::exception_ptr failure;
  bool cancelled = false;
  try {
    co_await shared->job(loop, shared->config, shared->log_callback, shared->feedback);
  } catch (const runtime::Cancelled&) {
    cancelled = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (cancelled) {
    shared->log_callback("Operation cancelled");
  } else if (failure) {
    std::string text = failure_text(failure);
    // The text rule stays for failures that only say so in words.
    if (is_error_of_kind(failure, ErrorKind::TokenExpired) || mentions_expired_token(text)) {
      shared->token_expired_callback();
    } else {
      shared->error_callback("Error: " + text);
    }
  }
}

void AsyncWorker::finish_(Shared& shared, std::exception_ptr failure) {
  try {
    if (failure && is_cancellation(failure)) {
      // Stopped before the job's first step ran.
      shared.log_callback("Operation cancelled");
    } else if (failure) {
      shared.error_callback("Thread error: " + failure_text(failure));
    }
    shared.callback();
  } catch (const std::exception& e) {
    log::startup_log.error(std::string("job thread could not report its end: ") + e.what());
  }
  {
    std::lock_guard lock(shared.mutex);
    shared.done = true;
  }
  shared.done_changed.notify_all();
}

bool AsyncWorker::wait_finished(std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->done_changed.wait_for(lock, limit, [this] { return shared_->done; });
}

bool AsyncWorker::finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

}  // namespace quarn::gui
