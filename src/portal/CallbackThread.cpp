/*
 * Runs a job coroutine once on a worker thread and turns an exception that escapes it into one
 * line for the error callback. A derived class fills its channel through connect before run_once,
 * because the thread then reads the callbacks without a lock. The thread gets its own job, channel
 * and prefix, so it needs nothing of this object.
 */
#include "portal/CallbackThread.h"

#include <exception>
#include <optional>
#include <utility>

#include "error/Error.h"
#include "portal/ThreadFailure.h"

namespace quarn::portal {

void CallbackThread::Channel::log(const std::string& message) const {
  if (log_callback) log_callback(message);
}

void CallbackThread::Channel::report(const std::string& message) const {
  if (error_callback) error_callback(message);
}

CallbackThread::CallbackThread(std::string name, std::string failure_prefix)
    : name_(std::move(name)), failure_prefix_(std::move(failure_prefix)) {}

void CallbackThread::connect(Channel& channel, ErrorCallback error_callback,
                             LogCallback log_callback) const {
  channel.error_callback = std::move(error_callback);
  channel.log_callback = std::move(log_callback);
  channel.stop = thread_.stop_flag();
}

void CallbackThread::run_once(std::shared_ptr<const Channel> channel,
                              runtime::WorkerThread::Body job) {
  // What still escapes run_job, such as an exception thrown by the error callback itself, is left
  // to the console handler.
  thread_.start([job = std::move(job), channel = std::move(channel), prefix = failure_prefix_](
                    runtime::EventLoop& loop) { return run_job(loop, job, channel, prefix); },
                console_on_failure(name_));
}

void CallbackThread::stop() {
  thread_.stop();
}

bool CallbackThread::stopped() const {
  return thread_.stopped();
}

void CallbackThread::join() {
  thread_.join();
}

// Job, channel and prefix are taken by value so that the coroutine frame owns them while the job
// is suspended.
runtime::Awaitable<void> CallbackThread::run_job(runtime::EventLoop& loop,
                                                 runtime::WorkerThread::Body job,
                                                 std::shared_ptr<const Channel> channel,
                                                 std::string failure_prefix) {
  std::optional<std::string> failure;
  try {
    co_await job(loop);
  } catch (...) {
    failure = failure_text(std::current_exception());
  }
  // A stopped job has been given up by the window: its failure is nobody's concern.
  if (failure && !channel->stop.stopped()) channel->report(failure_prefix + *failure);
}

}  // namespace quarn::portal
