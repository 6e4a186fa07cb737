#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/Awaitable.h"
#include "runtime/WorkerThread.h"

namespace quarn::portal {

// The thread under each of the portal's jobs (a sign-in, a search). The job runs once, on a
// thread of its own that never keeps the process alive, and says everything through callbacks
// called on that thread; they must only hand the values on (post them to the window's loop). A
// failure that escapes the job becomes one line for the error callback, unless the thread has
// been stopped by then.
class CallbackThread {
 public:
  using ErrorCallback = std::function<void(const std::string& message)>;
  using LogCallback = std::function<void(const std::string& message)>;

  CallbackThread(const CallbackThread&) = delete;
  CallbackThread& operator=(const CallbackThread&) = delete;

  // Only raises the stop flag the job reads: nothing it waits for is shortened or cancelled, so
  // what a stopped job still delivers is the job's own choice. Safe from any thread.
  void stop();
  bool stopped() const;
  // Waits for the thread to end (tests, orderly shutdown); the window never waits.
  void join();

 protected:
  // Dropping the object neither waits for the thread nor ends it. Only a job's own class drops
  // it, so the destructor need not be virtual.
  ~CallbackThread() = default;

  // What a job reports through, and the stop flag it reads. A job's state derives from it and is
  // shared with the thread, so that the thread may outlive this object.
  struct Channel {
    ErrorCallback error_callback;
    LogCallback log_callback;
    runtime::WorkerThread::StopFlag stop;

    void log(const std::string& message) const;
    void report(const std::string& message) const;
  };

  // `name` heads the console line of a failure that not even the error callback can be told of
  // ("{name} failed: {what}"); `failure_prefix` heads the error line of one the job lets escape.
  CallbackThread(std::string name, std::string failure_prefix);

  // Gives `channel` the callbacks and this thread's stop flag.
  void connect(Channel& channel, ErrorCallback error_callback, LogCallback log_callback) const;
  // Starts the job; the thread runs once, so a later call does nothing.
  void run_once(std::shared_ptr<const Channel> channel, runtime::WorkerThread::Body job);

 private:
  static runtime::Awaitable<void> run_job(runtime::EventLoop& loop, runtime::WorkerThread::Body job,
                                          std::shared_ptr<const Channel> channel,
                                          std::string failure_prefix);

  std::string name_;
  std::string failure_prefix_;
  // Flag-only: a stopped sign-in still delivers its token and the failures of its token wait,
  // and a stopped search's request runs on, or its listing failure would go unsaid.
  runtime::WorkerThread thread_{runtime::StopPolicy::FlagOnly};
};

}  // namespace quarn::portal
