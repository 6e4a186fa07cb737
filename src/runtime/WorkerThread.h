#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "runtime/EventLoop.h"
#include "runtime/LoopThread.h"

namespace quarn::runtime {

// What a WorkerThread's stop() does besides raising its stop flag.
enum class StopPolicy {
  // Nothing else: the body reads the flag and decides. Every wait under way runs to its own end.
  FlagOnly,
  // Every task of the thread's loop is also cancelled at its current wait, and unwinds through
  // its own clean-up.
  CancelTasks
};

// One piece of background work on a LoopThread of its own, that its owner can tell to stop and
// wait for: started once, stopped from any thread, known to have finished once its exit hook
// has returned. Like the LoopThread beneath it, it never keeps the process alive, and dropping
// it neither waits for the thread nor ends it: what the thread uses is shared with it.
class WorkerThread {
 public:
  using Body = LoopThread::Body;
  // Called on the thread once its loop has closed, with the body's failure (or null); a
  // cancellation that reached the body before its first step arrives here as `Cancelled`.
  // It must not throw: nobody is left to catch it.
  using OnExit = LoopThread::OnExit;

  // The stop flag as the body reads it. Copies share the flag, and a copy held by the body
  // stays valid after the WorkerThread has gone. A default-made one belongs to no thread and
  // is never raised.
  class StopFlag {
   public:
    StopFlag() = default;
    bool stopped() const { return flag_ && flag_->load(); }

   private:
    friend class WorkerThread;
    explicit StopFlag(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
  };

  explicit WorkerThread(StopPolicy policy);
  ~WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the thread running `body`; a later call does nothing, since the thread runs once.
  void start(Body body, OnExit on_exit = {});

  // Raises the stop flag and returns at once; safe from any thread. With CancelTasks, a thread
  // that has been started also has every task of its loop cancelled: a stop that comes before
  // its loop runs is kept and applied as soon as it does, one after the loop has closed does
  // nothing. A stop before start() only raises the flag; there is no task yet to cancel.
  void stop();
  bool stopped() const { return stop_flag_.stopped(); }
  StopFlag stop_flag() const { return stop_flag_; }

  // Waits for the thread to end; from the thread itself, returns at once.
  void join();
  // Whether the thread has run its exit hook to the end.
  bool finished() const;
  // Waits at most `limit` for finished(); false when the limit passed first.
  bool wait_finished(std::chrono::milliseconds limit) const;

  // The thread's loop, for posting to it from other threads.
  LoopHandle handle() const { return thread_.handle(); }

 private:
  struct Ending {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool finished = false;
  };

  const StopPolicy policy_;
  StopFlag stop_flag_;
  std::atomic<bool> started_{false};
  std::shared_ptr<Ending> ending_;
  LoopThread thread_;
};

}  // namespace quarn::runtime
