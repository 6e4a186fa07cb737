/*
 * Exercises the coroutine runtime: cancellation, queues, semaphores, futures, the end of a loop,
 * and loops on threads of their own. In the single-threaded tests, run drives a loop whose main
 * task spawns the others, and they report through locals captured by reference that are checked
 * afterwards. Short sleeps hand control to other tasks, so their relative lengths decide the order
 * of events. The LoopThread tests cross threads and therefore report through atomics, which are
 * read after a join or a wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "runtime/Future.h"
#include "runtime/Lock.h"
#include "runtime/LoopThread.h"
#include "runtime/Queue.h"
#include "runtime/Task.h"

using namespace quarn::runtime;

namespace {

// Runs `main` as the main task of a fresh loop, which it is given.
void run(const std::function<Awaitable<void>(EventLoop&)>& main) {
  EventLoop loop;
  loop.run_until_complete(main(loop));
}

// Lets every runnable task take a few steps.
Awaitable<void> yield_a_little() {
  co_await sleep_for(0.01);
}

// Runs `blocked` as a task, cancels it while it waits, and returns what it recorded.
// The task's clean-up awaits a pause to show that awaiting still works after cancellation.
struct CancelOutcome {
  // Set only when Cancelled comes out of the blocked wait itself, not out of the clean-up after
  // it.
  bool cancelled_delivered = false;
  bool cleanup_awaited = false;
  bool task_reports_cancelled = false;
};

// `blocked` is held by value in this frame while run blocks, so the closure behind the coroutine
// outlives it.
CancelOutcome cancel_while_blocked(std::function<Awaitable<void>()> blocked) {
  CancelOutcome outcome;
  run([&](EventLoop& loop) -> Awaitable<void> {
    auto body1 = [&]() -> Awaitable<void> {
      try {
        co_await blocked();
      } catch (const Cancelled&) {
        outcome.cancelled_delivered = true;
      }
      // Awaiting is not allowed inside a handler; clean-up awaits after it.
      co_await sleep_for(0.001);
      outcome.cleanup_awaited = true;
      // Thrown again because a body that swallows the cancellation and returns ends as an ordinary
      // success, and cancelled() would not report it.
      throw Cancelled();
    };
    auto task = spawn(loop, body1());
    // The body must be inside its wait before the cancel; otherwise it would be cancelled before
    // its first step and record nothing.
    co_await yield_a_little();
    task.cancel();
    co_await task.wait_finished();
    outcome.task_reports_cancelled = task.cancelled();
  });
  return outcome;
}

}  // namespace

TEST(Cancellation, reaches_a_task_blocked_in_each_kind_of_wait) {
  Queue<int> empty_queue(1);
  Queue<int> full_queue(1);
  // Takes the only slot and leaves one item outstanding for good, so put(2) waits for room and
  // join waits for a task_done that does not come.
  full_queue.put_nowait(1);
  Lock held_lock;
  Semaphore exhausted(0);

  struct Case {
    std::string name;
    std::function<Awaitable<void>()> blocked;
  };
  std::vector<Case> cases = {
      {"queue get", [&]() -> Awaitable<void> { (void)co_await empty_queue.get(); }},
      {"queue put", [&]() -> Awaitable<void> { co_await full_queue.put(2); }},
      {"sleep", []() -> Awaitable<void> { co_await sleep_for(3600); }},
      {"lock",
       [&]() -> Awaitable<void> {
         co_await held_lock.acquire();  // takes it
         // Acquiring is not re-entrant, so the task blocks on a lock it holds itself. It is not
         // released afterwards, which is why no other case uses held_lock.
         co_await held_lock.acquire();  // waits forever
       }},
      {"semaphore", [&]() -> Awaitable<void> { co_await exhausted.acquire(); }},
      {"queue join", [&]() -> Awaitable<void> { co_await full_queue.join(); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = cancel_while_blocked(c.blocked);
    EXPECT_TRUE(outcome.cancelled_delivered);
    EXPECT_TRUE(outcome.cleanup_awaited);
    EXPECT_TRUE(outcome.task_reports_cancelled);
  }
  // The cancelled put left nothing behind; the cancelled get took nothing.
  EXPECT_EQ(full_queue.size(), 1u);
  EXPECT_EQ(empty_queue.size(), 0u);
}

TEST(Cancellation, is_delivered_once_so_cleanup_can_wait_on_queues) {
  std::vector<std::string> events;
  run([&](EventLoop& loop) -> Awaitable<void> {
    Queue<int> queue(1);
    // The sleep takes the one cancellation, and the wait on the queue must then behave as in a
    // task that was not cancelled.
    auto body2 = [&]() -> Awaitable<void> {
      try {
        co_await sleep_for(3600);
      } catch (const Cancelled&) {
        events.push_back("cancelled");
      }
      // A second cancel() was requested meanwhile; it must not arrive here.
      int item = co_await queue.get();
      events.push_back("got " + std::to_string(item));
    };
    auto task = spawn(loop, body2());
    co_await yield_a_little();
    task.cancel();
    // There is no await between the two calls, so both are requested before the task can run, and
    // together they deliver a single Cancelled.
    task.cancel();
    // By the time this returns, the task has handled the cancellation and waits in queue.get, so
    // the put below has to wake it.
    co_await yield_a_little();
    co_await queue.put(7);
    // Join would rethrow if a second cancellation had ended the task. It also keeps the queue
    // alive until the task has finished with it.
    co_await task.join();
  });
  EXPECT_EQ(events, (std::vector<std::string>{"cancelled", "got 7"}));
}

TEST(Cancellation, before_the_task_starts_runs_none_of_its_body) {
  bool body_ran = false;
  bool cancelled = false;
  run([&](EventLoop& loop) -> Awaitable<void> {
    auto body3 = [&]() -> Awaitable<void> {
      body_ran = true;
      co_return;
    };
    auto task = spawn(loop, body3());
    // Nothing is awaited after the spawn, so the task has not had its first step yet.
    task.cancel();
    co_await task.wait_finished();
    cancelled = task.cancelled();
  });
  EXPECT_FALSE(body_ran);
  EXPECT_TRUE(cancelled);
}

TEST(Cancellation, of_a_woken_getter_keeps_the_item_and_arrives_at_the_next_wait) {
  int received = -1;
  bool cancelled_later = false;
  run([&](EventLoop& loop) -> Awaitable<void> {
    Queue<int> queue;
    auto body4 = [&]() -> Awaitable<void> {
      // This wait stands outside the try: if the cancellation arrived here, received would stay
      // -1, cancelled_later would stay false and the item would be lost.
      received = co_await queue.get();
      try {
        co_await sleep_for(3600);
      } catch (const Cancelled&) {
        cancelled_later = true;
      }
    };
    auto task = spawn(loop, body4());
    co_await yield_a_little();
    queue.put_nowait(5);  // wakes the getter ...
    task.cancel();        // ... and cancels it in the same turn
    co_await task.wait_finished();
  });
  EXPECT_EQ(received, 5);
  EXPECT_TRUE(cancelled_later);
}

TEST(Queue, is_fifo_bounded_and_fails_fast_when_full) {
  run([](EventLoop& loop) -> Awaitable<void> {
    Queue<int> queue(2);
    queue.put_nowait(1);
    co_await queue.put(2);
    EXPECT_TRUE(queue.full());
    // The refused item is not kept: the two gets below return 1 and 2, and then the queue is
    // empty.
    EXPECT_THROW(queue.put_nowait(3), QueueFull);
    EXPECT_EQ(co_await queue.get(), 1);
    EXPECT_EQ(queue.get_nowait(), 2);
    EXPECT_THROW(queue.get_nowait(), QueueEmpty);
  });
}

TEST(Queue, put_waits_for_room_and_get_waits_for_an_item) {
  std::vector<int> order;
  run([&](EventLoop& loop) -> Awaitable<void> {
    Queue<int> queue(1);
    auto body5 = [&]() -> Awaitable<void> {
      // With room for one item, the producer soon has to wait for the consumer, so five items
      // exercise waiting for room as well as the order.
      for (int i = 0; i < 5; ++i) co_await queue.put(i);
    };
    auto producer = spawn(loop, body5());
    for (int i = 0; i < 5; ++i) order.push_back(co_await queue.get());
    co_await producer.join();
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Queue, join_waits_for_every_outstanding_item) {
  std::vector<std::string> events;
  run([&](EventLoop& loop) -> Awaitable<void> {
    Queue<int> queue;
    queue.put_nowait(1);
    queue.put_nowait(2);
    auto body6 = [&]() -> Awaitable<void> {
      co_await queue.join();
      events.push_back("joined");
    };
    auto joiner = spawn(loop, body6());
    (void)queue.get_nowait();
    (void)queue.get_nowait();
    queue.task_done();
    // The joiner takes its first step during this pause, when the queue is already empty but one
    // item is still unfinished. If join looked only at emptiness, "joined" would be recorded
    // before "one done".
    co_await yield_a_little();
    events.push_back("one done");
    queue.task_done();
    co_await joiner.join();
  });
  EXPECT_EQ(events, (std::vector<std::string>{"one done", "joined"}));
}

TEST(Queue, task_done_without_an_item_is_an_error) {
  // No loop runs here; creating the queue and the failing call do not need one.
  Queue<int> queue;
  EXPECT_THROW(queue.task_done(), std::logic_error);
}

TEST(Semaphore, bounds_how_many_tasks_run_at_once) {
  int running = 0;
  int most = 0;
  run([&](EventLoop& loop) -> Awaitable<void> {
    Semaphore semaphore(3);
    std::vector<Task<void>> tasks;
    auto body7 = [&]() -> Awaitable<void> {
      // The guard holds a permit until the coroutine's scope ends, so the permit is still held
      // during the sleep.
      auto guard = co_await semaphore.scoped();
      // Plain ints are enough, since the tasks share one thread and switch only at a co_await.
      ++running;
      most = std::max(most, running);
      // Without a suspension here each body would run through alone, and most would be 1 instead
      // of 3.
      co_await sleep_for(0.002);
      --running;
    };
    for (int i = 0; i < 10; ++i) tasks.push_back(spawn(loop, body7()));
    for (auto& t : tasks) co_await t.join();
  });
  // Exactly 3, not at most 3: ten tasks compete, so a semaphore that let too few in would fail as
  // well.
  EXPECT_EQ(most, 3);
  EXPECT_EQ(running, 0);
}

TEST(Task, join_returns_the_value_or_rethrows_the_failure) {
  run([](EventLoop& loop) -> Awaitable<void> {
    // The closure is destroyed at the end of this statement, before the coroutine runs. That does
    // no harm only because it captures nothing.
    auto ok = spawn(loop, []() -> Awaitable<int> { co_return 42; }());
    auto body8 = []() -> Awaitable<int> {
      throw std::runtime_error("boom");
      // The unreachable co_return turns the lambda into a coroutine, so the exception surfaces at
      // bad.join() and not while body8() is being called.
      co_return 0;
    };
    auto bad = spawn(loop, body8());
    EXPECT_EQ(co_await ok.join(), 42);
    try {
      (void)co_await bad.join();
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "boom");
    }
  });
}

TEST(Task, end_all_waits_out_every_task_even_when_the_waiter_is_cancelled) {
  std::vector<std::string> events;
  run([&](EventLoop& loop) -> Awaitable<void> {
    // A worker whose clean-up takes a while after its cancellation.
    auto slow_to_end = [&]() -> Awaitable<void> {
      try {
        co_await sleep_for(3600);
      } catch (const Cancelled&) {
        events.push_back("worker cancelled");
      }
      // Timeline: the waiter calls end_all at about 10 ms, is cancelled at about 15 ms, and the
      // workers end at about 30 ms. Whoever changes one of these sleeps must keep that order, or
      // the cancellation misses end_all.
      co_await sleep_for(0.02);
      events.push_back("worker ended");
    };
    auto waiter_body = [&]() -> Awaitable<void> {
      std::vector<Task<void>> workers = {spawn(loop, slow_to_end()), spawn(loop, slow_to_end())};
      co_await yield_a_little();
      // end_all hands back a cancellation that reached the waiter as an exception_ptr, null if
      // there was none, instead of throwing it. This waiter only records it, so joining it below
      // does not throw.
      std::exception_ptr cancellation = co_await end_all(workers);
      events.push_back(cancellation ? "waiter: cancellation held" : "waiter: no cancellation");
    };
    auto waiter = spawn(loop, waiter_body());
    co_await sleep_for(0.015);  // the waiter is inside end_all by now
    waiter.cancel();
    co_await waiter.join();
  });
  // Both cancellations come before either end: end_all cancels all the workers first and does not
  // wait for them one at a time.
  EXPECT_EQ(events,
            (std::vector<std::string>{"worker cancelled", "worker cancelled", "worker ended",
                                      "worker ended", "waiter: cancellation held"}));
}

TEST(Future, delivers_a_value_and_times_out) {
  run([](EventLoop& loop) -> Awaitable<void> {
    Future<int> future;
    auto body9 = [&]() -> Awaitable<void> {
      co_await sleep_for(0.005);
      future.set_value(9);
    };
    auto setter = spawn(loop, body9());
    // The main task waits before the value exists, as the setter sleeps for 5 ms first.
    EXPECT_EQ(co_await future.get(), 9);
    Future<int> never;
    // The deadline is a point in time on the steady clock, not a duration, so it has to be
    // computed right before the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    EXPECT_THROW((void)co_await never.get(deadline), Timeout);
    // The setter uses `future` and body9 through references, so it must have ended before they go
    // out of scope.
    co_await setter.join();
  });
}

TEST(EventLoop, cancels_the_tasks_the_main_task_left_behind) {
  bool leftover_cancelled = false;
  run([&](EventLoop& loop) -> Awaitable<void> {
    // Captureless, so that nothing it uses dies with the main task.
    auto leftover = [](bool& flag) -> Awaitable<void> {
      try {
        co_await sleep_for(3600);
      } catch (const Cancelled&) {
        flag = true;
        // Rethrown so that the task ends as cancelled after noting the fact.
        throw;
      }
    };
    // Nobody joins this task, so run_until_complete has to cancel it and let it unwind before run
    // returns and the flag is read.
    spawn(loop, leftover(leftover_cancelled));
    co_await yield_a_little();
  });
  EXPECT_TRUE(leftover_cancelled);
}

TEST(LoopThread, cancel_all_from_another_thread_unwinds_every_task) {
  std::atomic<int> cleaned{0};
  LoopThread thread;
  std::atomic<bool> started{false};
  thread.start([&](EventLoop& loop) -> Awaitable<void> {
    auto worker = [&]() -> Awaitable<void> {
      bool cancelled = false;
      try {
        co_await sleep_for(3600);
      } catch (const Cancelled&) {
        cancelled = true;
      }
      co_await sleep_for(0.001);
      // Counted only after the awaited pause, so the total shows that each worker was cancelled
      // and could still finish its clean-up.
      if (cancelled) ++cleaned;
    };
    auto a = spawn(loop, worker());
    auto b = spawn(loop, worker());
    // Set after both spawns, so the other thread cannot send its cancellation before the two
    // workers exist.
    started = true;
    // The main task is cancelled too; it must outlive the workers that use its closure.
    try {
      co_await a.wait_finished();
    } catch (const Cancelled&) {
    }
    // The first wait may have been cut short by the cancellation, so it is repeated. If the worker
    // has already ended, this has nothing left to wait for.
    co_await a.wait_finished();
    co_await b.wait_finished();
  });
  while (!started) std::this_thread::yield();
  // The result tells whether the loop was still open to take the request; the main task keeps it
  // open by waiting for its workers.
  EXPECT_TRUE(thread.handle().cancel_all_tasks());
  thread.join();
  EXPECT_EQ(cleaned, 2);
  EXPECT_FALSE(thread.handle().cancel_all_tasks());  // closed: refused, harmless
}

// A cancellation and a post from another thread, racing the loop's own end (and, every other
// round, the LoopThread's destructor): every loop still ends exactly once, either done or
// cancelled, never with another failure.
TEST(LoopThread, a_cross_thread_cancel_racing_the_loop_end_ends_it_once_done_or_cancelled) {
  struct Tally {
    std::atomic<int> exits{0};
    std::atomic<int> other_failures{0};
  };
  // Shared with the threads: a LoopThread still running when it goes lets its thread finish
  // on its own.
  auto tally = std::make_shared<Tally>();
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    LoopThread thread;
    thread.start(
        [](EventLoop&) -> Awaitable<void> {
          // About half of the loops end at once and the others after a short sleep, which moves
          // their end around the cancel and the post.
          if (std::rand() % 2) co_await sleep_for(0.0001);
        },
        [tally](std::exception_ptr failure) {
          // A null failure means that the main task ended by itself.
          if (failure) {
            try {
              std::rethrow_exception(failure);
            } catch (const Cancelled&) {
            } catch (...) {
              ++tally->other_failures;
            }
          }
          // Counted last, so once all the exits are in, other_failures is final too.
          ++tally->exits;
        });
    // Two rounds out of three give way first, so the cancel meets the loop at different stages of
    // its start.
    if (round % 3) std::this_thread::yield();
    thread.handle().cancel_all_tasks();
    thread.handle().post([] {});
    // Odd rounds wait for the thread; in even rounds the LoopThread is destroyed while its thread
    // may still be running.
    if (round % 2) thread.join();
  }
  // A hang guard for the detached threads, not a measure of their pace.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (tally->exits < kRounds && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(tally->exits, kRounds);
  EXPECT_EQ(tally->other_failures, 0);
}

TEST(LoopThread, calls_posted_before_the_loop_runs_are_kept) {
  std::atomic<bool> ran{false};
  LoopThread thread;
  // The loop does not run yet, so the call has to be stored until start.
  thread.handle().post([&] { ran = true; });
  // The pause keeps the main task from ending before the loop has had a turn for the stored call.
  thread.start([](EventLoop&) -> Awaitable<void> { co_await sleep_for(0.01); });
  thread.join();
  EXPECT_TRUE(ran);
}

TEST(Clock, now_is_wall_clock_seconds) {
  double t = now();
  // 1.7e9 seconds is about 54 years after the Unix epoch. A clock that counts from the machine's
  // start would read far less.
  EXPECT_GT(t, 1.7e9);
}
