/*
 * Checks that finally runs an awaiting clean-up to its end after a body that returned, threw or
 * was cancelled, and then passes the outcome on. Steps are pushed to an events vector in the order
 * they happen and compared once run has returned. Where a cancellation is tested, the guarded
 * coroutine is spawned as its own task, so that the main task can cancel it and look at how it
 * ended. Everything shares one loop on one thread, so the vector needs no lock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "runtime/Finally.h"
#include "runtime/Future.h"
#include "runtime/Task.h"

using namespace quarn::runtime;

namespace {

// Runs `main` as the main task of a fresh loop, which it is given.
void run(const std::function<Awaitable<void>(EventLoop&)>& main) {
  EventLoop loop;
  // A coroutine lambda reaches its captures through the closure object, not through its own frame.
  // `main` outlives this blocking call, so the captures stay valid at every resumption.
  loop.run_until_complete(main(loop));
}

// A clean-up that awaits before it ends, and records both ends.
Awaitable<void> slow_cleanup(std::vector<std::string>& events) {
  events.push_back("cleanup started");
  co_await sleep_for(0.001);
  events.push_back("cleanup ended");
}

}  // namespace

TEST(Finally, returns_the_bodys_value_after_the_cleanup) {
  std::vector<std::string> events;
  run([&](EventLoop& loop) -> Awaitable<void> {
    auto body = [&]() -> Awaitable<int> {
      events.push_back("body");
      co_return 7;
    };
    // The clean-up is passed as a callable, not as a ready awaitable, so finally can create it
    // once the body has ended.
    int value = co_await finally(loop, body(), [&] { return slow_cleanup(events); });
    EXPECT_EQ(value, 7);
  });
  EXPECT_EQ(events, (std::vector<std::string>{"body", "cleanup started", "cleanup ended"}));
}

TEST(Finally, rethrows_the_bodys_failure_once_the_cleanup_has_ended) {
  std::vector<std::string> events;
  run([&](EventLoop& loop) -> Awaitable<void> {
    auto body = [&]() -> Awaitable<void> {
      events.push_back("body");
      throw std::runtime_error("the page broke");
      // Never reached, but it makes the lambda a coroutine. Without it the throw would happen in
      // the call body(), before finally had anything to guard.
      co_return;
    };
    try {
      co_await finally(loop, body(), [&] { return slow_cleanup(events); });
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      events.push_back(std::string("caught: ") + e.what());
    }
  });
  EXPECT_EQ(events, (std::vector<std::string>{"body", "cleanup started", "cleanup ended",
                                              "caught: the page broke"}));
}

TEST(Finally, a_cancelled_body_still_gets_its_cleanup_and_stays_cancelled) {
  std::vector<std::string> events;
  run([&](EventLoop& loop) -> Awaitable<void> {
    // An hour is far beyond the test's run time, so only a cancellation can end this body.
    auto body = [&]() -> Awaitable<void> { co_await sleep_for(3600); };
    auto guarded = [&]() -> Awaitable<void> {
      co_await finally(loop, body(), [&] { return slow_cleanup(events); });
      events.push_back("after finally");
    };
    Task<void> task = spawn(loop, guarded());
    // Lets the task get into its sleep first. A task cancelled before its first step runs none of
    // its body, so there would be no clean-up to see.
    co_await sleep_for(0.001);
    task.cancel();
    co_await task.wait_finished();
    EXPECT_TRUE(task.cancelled());
  });
  EXPECT_EQ(events, (std::vector<std::string>{"cleanup started", "cleanup ended"}));
}

TEST(Finally, a_cancellation_during_the_cleanup_waits_for_its_end_and_is_handed_back) {
  std::vector<std::string> events;
  run([&](EventLoop& loop) -> Awaitable<void> {
    // The two futures fix the order without relying on timing: the first tells the main task that
    // the clean-up is under way, and the second holds the clean-up there until the cancellation
    // has been requested.
    Future<bool> cleanup_started;
    Future<bool> gate;
    auto body = [&]() -> Awaitable<void> {
      events.push_back("body");
      co_return;
    };
    auto cleanup = [&]() -> Awaitable<void> {
      events.push_back("cleanup started");
      cleanup_started.set_value(true);
      co_await gate.get();
      events.push_back("cleanup ended");
    };
    auto guarded = [&]() -> Awaitable<void> {
      co_await finally(loop, body(), cleanup);
      events.push_back("after finally");
    };
    Task<void> task = spawn(loop, guarded());
    co_await cleanup_started.get();
    task.cancel();
    // Gives the cancellation time to arrive. Had it reached the clean-up, the task would be done
    // by the next line.
    co_await sleep_for(0.001);
    EXPECT_FALSE(task.done());  // the cancellation did not cut the clean-up short
    gate.set_value(true);
    co_await task.wait_finished();
    EXPECT_TRUE(task.cancelled());
  });
  // "after finally" is missing because finally throws the held cancellation once the clean-up has
  // ended.
  EXPECT_EQ(events, (std::vector<std::string>{"body", "cleanup started", "cleanup ended"}));
}

TEST(Finally, the_cleanups_failure_follows_a_body_that_succeeded) {
  run([](EventLoop& loop) -> Awaitable<void> {
    auto body = []() -> Awaitable<void> { co_return; };
    auto cleanup = []() -> Awaitable<void> {
      // The wait comes first so that the failure is thrown after a suspension, not on the
      // clean-up's first step.
      co_await sleep_for(0.001);
      throw std::runtime_error("closing failed");
    };
    try {
      co_await finally(loop, body(), cleanup);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "closing failed");
    }
  });
}

// A Stop cancels every task of the loop, and the clean-up runs as a task of its own: it must
// be out of reach, whether the Stop is the first (the body had ended by itself) or a second
// one (the body was stopped already).
TEST(Finally, a_stop_of_the_whole_loop_during_the_cleanup_does_not_cut_it_short) {
  struct Case {
    const char* what;
    bool stopped_before;
  };
  for (const Case& c :
       {Case{"the body ended by itself", false}, Case{"a first stop ended the body", true}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> events;
    bool ended_cancelled = false;
    run([&](EventLoop& loop) -> Awaitable<void> {
      auto body = [&]() -> Awaitable<void> {
        // When stopped_before is false the body ends at once and the Stop inside the clean-up is
        // the first. When it is true the body sleeps until the main task's Stop, and the one
        // inside the clean-up is the second.
        if (c.stopped_before) co_await sleep_for(3600);
      };
      auto cleanup = [&]() -> Awaitable<void> {
        events.push_back("cleanup started");
        loop.cancel_all_tasks();
        // A wait is where a cancellation gets delivered, so a clean-up within reach of the Stop
        // would be cut off here and "cleanup ended" would be missing.
        co_await sleep_for(0.001);
        events.push_back("cleanup ended");
      };
      auto guarded = [&]() -> Awaitable<void> {
        co_await finally(loop, body(), cleanup);
        events.push_back("after finally");
      };
      Task<void> task = spawn(loop, guarded());
      if (c.stopped_before) {
        co_await sleep_for(0.001);
        loop.cancel_all_tasks();
      }
      // Every Stop reaches this task as well; it waits on until the guarded task has ended.
      while (!task.done()) {
        try {
          co_await task.wait_finished();
        } catch (const Cancelled&) {
        }
      }
      // Copied out because the task handle goes away with this coroutine.
      ended_cancelled = task.cancelled();
    });
    EXPECT_EQ(events, (std::vector<std::string>{"cleanup started", "cleanup ended"}));
    EXPECT_TRUE(ended_cancelled);
  }
}
