#include "runtime/WorkerThread.h"

namespace quarn::runtime {

WorkerThread::WorkerThread(StopPolicy policy)
    : policy_(policy),
      stop_flag_(std::make_shared<std::atomic<bool>>(false)),
      ending_(std::make_shared<Ending>()) {}

void WorkerThread::start(Body body, OnExit on_exit) {
  if (started_.exchange(true)) return;
  thread_.start(std::move(body),
                [ending = ending_, on_exit = std::move(on_exit)](std::exception_ptr failure) {
                  if (on_exit) on_exit(failure);
                  {
                    std::lock_guard lock(ending->mutex);
                    ending->finished = true;
                  }
                  ending->changed.notify_all();
                });
}

void WorkerThread::stop() {
  stop_flag_.flag_->store(true);
  // The loop handle keeps a cancellation that comes before the loop runs and drops one that
  // comes after it has closed, so neither needs a check here.
  if (policy_ == StopPolicy::CancelTasks && started_) thread_.handle().cancel_all_tasks();
}

void WorkerThread::join() {
  thread_.join();
}

bool WorkerThread::finished() const {
  std::lock_guard lock(ending_->mutex);
  return ending_->finished;
}

bool WorkerThread::wait_finished(std::chrono::milliseconds limit) const {
  const Ending& ending = *ending_;
  std::unique_lock lock(ending.mutex);
  return ending.changed.wait_for(lock, limit, [&ending] { return ending.finished; });
}

}  // namespace quarn::runtime
