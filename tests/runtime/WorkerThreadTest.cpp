#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "runtime/Errors.h"
#include "runtime/Future.h"
#include "runtime/Task.h"
#include "runtime/WorkerThread.h"

using namespace quarn::runtime;
using namespace std::chrono_literals;

namespace {

// What a worker's body and exit hook saw. Shared with the thread, which may outlive the test's
// hold on the worker.
struct Probe {
  Future<int> answer;  // the body's wait; touched on the worker's loop only
  std::atomic<bool> waiting{false};
  std::atomic<int> answer_seen{0};
  std::atomic<bool> stop_seen{false};
  std::atomic<bool> child_cancelled{false};
  std::promise<std::exception_ptr> exit;  // the exit hook's failure, once it has run
};

// Answers the body's wait from another thread, through the worker's loop.
void answer(const LoopHandle& handle, const std::shared_ptr<Probe>& probe, int value) {
  handle.post([probe, value] { probe->answer.set_value(value); });
}

void wait_until_waiting(const Probe& probe) {
  while (!probe.waiting) std::this_thread::yield();
}

WorkerThread::OnExit record_exit(const std::shared_ptr<Probe>& probe) {
  return [probe](std::exception_ptr failure) { probe->exit.set_value(failure); };
}

bool is_cancellation(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const Cancelled&) {
    return true;
  } catch (...) {
  }
  return false;
}

// A body that waits for its answer, then records it and whether it had been told to stop.
WorkerThread::Body answered_body(std::shared_ptr<Probe> probe, WorkerThread::StopFlag flag) {
  return [probe, flag](EventLoop&) -> Awaitable<void> {
    probe->waiting = true;
    probe->answer_seen = co_await probe->answer.get();
    probe->stop_seen = flag.stopped();
  };
}

// Records a cancellation of its wait for the answer.
Awaitable<void> waiting_child(std::shared_ptr<Probe> probe) {
  probe->waiting = true;
  try {
    co_await probe->answer.get();
  } catch (const Cancelled&) {
    probe->child_cancelled = true;
    throw;
  }
}

// Waits for a task of its own that waits for the answer, then takes the answer as
// answered_body does.
Awaitable<void> parent_of_a_waiting_child(EventLoop& loop, std::shared_ptr<Probe> probe,
                                          WorkerThread::StopFlag flag) {
  auto child = spawn(loop, waiting_child(probe));
  co_await child.wait_finished();
  probe->answer_seen = co_await probe->answer.get();
  probe->stop_seen = flag.stopped();
}

}  // namespace

TEST(WorkerThread, a_flag_only_stop_leaves_the_waiting_body_to_end_by_itself) {
  auto probe = std::make_shared<Probe>();
  std::future<std::exception_ptr> exit = probe->exit.get_future();
  WorkerThread thread(StopPolicy::FlagOnly);
  thread.start(answered_body(probe, thread.stop_flag()), record_exit(probe));
  wait_until_waiting(*probe);
  thread.stop();
  EXPECT_TRUE(thread.stopped());
  // The wait under way was not cut short: it still takes the answer that comes after the stop.
  answer(thread.handle(), probe, 7);
  thread.join();
  EXPECT_EQ(probe->answer_seen, 7);
  EXPECT_TRUE(probe->stop_seen);
  EXPECT_EQ(exit.get(), nullptr);
  EXPECT_TRUE(thread.finished());
}

TEST(WorkerThread, a_cancelling_stop_cancels_every_task_of_the_loop_when_the_thread_has_started) {
  enum class When { BeforeStart, BeforeTheLoopRuns, WhileWaiting };
  struct Case {
    const char* what;
    When when;
    bool cancelled;
  };
  const Case cases[] = {
      {"a stop before start only raises the flag", When::BeforeStart, false},
      {"a stop before the loop runs is kept until it does", When::BeforeTheLoopRuns, true},
      {"a stop while the tasks wait cancels each of them", When::WhileWaiting, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto probe = std::make_shared<Probe>();
    std::future<std::exception_ptr> exit = probe->exit.get_future();
    std::promise<void> stop_done;
    std::shared_future<void> stop_given = stop_done.get_future().share();
    WorkerThread thread(StopPolicy::CancelTasks);
    if (c.when == When::BeforeStart) thread.stop();
    auto flag = thread.stop_flag();
    thread.start(
        [probe, flag, stop_given, when = c.when](EventLoop& loop) -> Awaitable<void> {
          // Called on the thread with its loop made but not yet run: the main task is not
          // even there yet.
          if (when == When::BeforeTheLoopRuns) stop_given.wait();
          return parent_of_a_waiting_child(loop, probe, flag);
        },
        record_exit(probe));
    if (c.when == When::BeforeTheLoopRuns) {
      thread.stop();
      stop_done.set_value();
    } else {
      stop_done.set_value();
      wait_until_waiting(*probe);
      // Cancelled, the tasks end without an answer; otherwise they wait for it.
      if (c.when == When::WhileWaiting) thread.stop();
      if (!c.cancelled) answer(thread.handle(), probe, 7);
    }
    thread.join();
    EXPECT_TRUE(thread.stopped());
    std::exception_ptr failure = exit.get();
    if (c.cancelled) {
      EXPECT_TRUE(is_cancellation(failure));
      EXPECT_EQ(probe->answer_seen, 0);
    } else {
      EXPECT_EQ(failure, nullptr);
      EXPECT_EQ(probe->answer_seen, 7);
      EXPECT_TRUE(probe->stop_seen);
    }
    // Cancelled before its first step, the body made no child; made, the child was cancelled.
    EXPECT_EQ(probe->child_cancelled.load(), c.when == When::WhileWaiting);
    EXPECT_EQ(probe->waiting.load(), c.when != When::BeforeTheLoopRuns);
    // After the loop has closed a stop changes nothing and fails nothing.
    thread.stop();
  }
}

TEST(WorkerThread, it_has_finished_once_its_exit_hook_has_returned) {
  auto probe = std::make_shared<Probe>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> hook_entered{false};
  WorkerThread thread(StopPolicy::CancelTasks);
  EXPECT_FALSE(thread.finished());
  EXPECT_FALSE(thread.wait_finished(0ms));
  thread.start(answered_body(probe, thread.stop_flag()),
               [released, &hook_entered](std::exception_ptr) {
                 hook_entered = true;
                 released.wait();
               });
  // Started once: a second start runs nothing.
  thread.start([](EventLoop&) -> Awaitable<void> { throw std::logic_error("ran twice"); });
  wait_until_waiting(*probe);
  EXPECT_FALSE(thread.finished());
  answer(thread.handle(), probe, 3);
  while (!hook_entered) std::this_thread::yield();
  // The body has ended, but the hook has not returned.
  EXPECT_FALSE(thread.finished());
  EXPECT_FALSE(thread.wait_finished(1ms));
  release.set_value();
  EXPECT_TRUE(thread.wait_finished(60s));
  EXPECT_TRUE(thread.finished());
  EXPECT_EQ(probe->answer_seen, 3);
  thread.join();
}

TEST(WorkerThread, dropping_it_while_the_body_runs_neither_waits_nor_ends_the_thread) {
  auto probe = std::make_shared<Probe>();
  std::future<std::exception_ptr> exit = probe->exit.get_future();
  auto thread = std::make_unique<WorkerThread>(StopPolicy::FlagOnly);
  thread->start(answered_body(probe, thread->stop_flag()), record_exit(probe));
  const LoopHandle handle = thread->handle();
  wait_until_waiting(*probe);
  thread->stop();
  // Returns while the body still waits for an answer that only comes afterwards.
  thread.reset();
  answer(handle, probe, 5);
  // A hang guard for the detached thread, not a measure of its pace.
  ASSERT_EQ(exit.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(exit.get(), nullptr);
  EXPECT_EQ(probe->answer_seen, 5);
  // The body's copy of the stop flag outlived the worker.
  EXPECT_TRUE(probe->stop_seen);
}
