/*
 * Turns the ways a job can end into JobOutcome values and checks the kind, the message and the
 * printed line. The table test hands exception pointers straight to of_job, the next test hands
 * them to of_thread, and the last one runs outcome_of on an event loop. There, small coroutines
 * end, throw or wait, so the outcome comes out of a real await or a real cancellation.
 */
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "error/Error.h"
#include "job/JobOutcome.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "runtime/Task.h"

using quarn::Error;
using quarn::ErrorKind;
using quarn::job::JobOutcome;
using quarn::job::outcome_of;
using Kind = quarn::job::JobOutcome::Kind;
namespace runtime = quarn::runtime;

namespace {

// make_exception_ptr stores the static type of its argument, so the template keeps Cancelled,
// Error and even a plain int apart when the pointer is rethrown.
template <typename Failure>
std::exception_ptr failure_of(Failure failure) {
  return std::make_exception_ptr(std::move(failure));
}

runtime::Awaitable<void> ends_with(std::exception_ptr failure) {
  // The await comes before the end, so a failure is thrown from the body after a wait and reaches
  // the caller through its co_await.
  co_await runtime::sleep_for(0);
  if (failure) std::rethrow_exception(failure);
}

// The flag goes up with no suspension between it and the sleep, so code on the same loop that sees
// it true knows the sleep was reached. It is held by reference and has to outlive the coroutine.
runtime::Awaitable<void> waits_for_ever(bool& waiting) {
  waiting = true;
  co_await runtime::sleep_for(3600);
}

}  // namespace

TEST(JobOutcome, every_way_a_job_ends_has_its_kind_and_line) {
  struct Case {
    const char* what;
    std::exception_ptr failure;
    JobOutcome outcome;
    std::string line;
  };
  // A completed job prints nothing and a stopped one a fixed sentence, while failures, token
  // refusals included, print "Error: " and the message. The int carries no message, hence "unknown
  // error".
  const Case cases[] = {
      {"ran to its end", nullptr, {Kind::Completed, ""}, ""},
      {"stopped", failure_of(runtime::Cancelled()), {Kind::Cancelled, ""}, "Operation cancelled"},
      {"failed", failure_of(std::runtime_error("boom")), {Kind::Failed, "boom"}, "Error: boom"},
      {"failed with an error of another kind",
       failure_of(Error(ErrorKind::Network, "connection refused")),
       {Kind::Failed, "connection refused"},
       "Error: connection refused"},
      {"the token refused, by kind whatever the words",
       failure_of(Error(ErrorKind::TokenExpired, "401: token refused")),
       {Kind::TokenExpired, "401: token refused"},
       "Error: 401: token refused"},
      {"the token refused, in words of any case",
       failure_of(std::runtime_error("401: Expired Token")),
       {Kind::TokenExpired, "401: Expired Token"},
       "Error: 401: Expired Token"},
      {"something thrown that is no exception",
       failure_of(42),
       {Kind::Failed, "unknown error"},
       "Error: unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const JobOutcome outcome = JobOutcome::of_job(c.failure);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(outcome.line(), c.line);
  }
}

TEST(JobOutcome, a_failure_outside_the_job_is_a_thread_error_unless_it_is_a_stop) {
  EXPECT_EQ(JobOutcome::of_thread(nullptr), JobOutcome{});
  EXPECT_EQ(JobOutcome::of_thread(failure_of(runtime::Cancelled())),
            (JobOutcome{Kind::Cancelled, ""}));
  // An expired token in the words changes nothing here: the job's own handling is past.
  const JobOutcome outcome =
      JobOutcome::of_thread(failure_of(std::runtime_error("the window is gone: expired token")));
  EXPECT_EQ(outcome, (JobOutcome{Kind::ThreadFailed, "the window is gone: expired token"}));
  EXPECT_EQ(outcome.line(), "Thread error: the window is gone: expired token");
  EXPECT_STREQ(JobOutcome::kClosingLine, "Indexing process completed");
}

TEST(JobOutcome, outcome_of_awaits_the_job_and_never_throws) {
  JobOutcome completed, failed, stopped;
  runtime::EventLoop loop;
  // The references are passed as parameters, which the coroutine frame keeps, whereas captures
  // would live in the lambda object.
  loop.run_until_complete([](runtime::EventLoop& loop, JobOutcome& completed, JobOutcome& failed,
                             JobOutcome& stopped) -> runtime::Awaitable<void> {
    completed = co_await outcome_of(ends_with(nullptr));
    failed = co_await outcome_of(ends_with(failure_of(std::runtime_error("boom"))));
    // A stopped job: its task is cancelled at its wait, and the caller carries on to report it.
    bool waiting = false;
    // Spawned rather than awaited, so that this coroutine stays free to cancel it.
    auto job = runtime::spawn(loop, outcome_of(waits_for_ever(waiting)));
    while (!waiting) co_await runtime::sleep_for(0.001);
    job.cancel();
    // The join yields a value instead of throwing, because outcome_of has already turned the
    // cancellation into an outcome.
    stopped = co_await job.join();
  }(loop, completed, failed, stopped));
  EXPECT_EQ(completed, JobOutcome{});
  EXPECT_EQ(failed, (JobOutcome{Kind::Failed, "boom"}));
  EXPECT_EQ(stopped, (JobOutcome{Kind::Cancelled, ""}));
}
