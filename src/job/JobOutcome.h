#pragma once

#include <exception>
#include <string>

#include "runtime/Awaitable.h"

namespace quarn::job {

// How a job ended, told once for every front end: the window turns it into lines and notices,
// the crawl command into lines and its exit status.
struct JobOutcome {
  enum class Kind {
    Completed,     // the job ran to its end
    Cancelled,     // stopped: every task was cancelled and has unwound
    Failed,        // the job failed; `failure` says how
    TokenExpired,  // the service no longer takes the access token; `failure` says how
    // Something outside the job's own handling failed: the thread's top, or the front end
    // while it reported the job's end.
    ThreadFailed
  };

  Kind kind = Kind::Completed;
  std::string failure;  // the failure's text; empty for Completed and Cancelled

  // The line every job's end closes with, however it ended.
  static constexpr const char* kClosingLine = "Indexing process completed";

  // The line this end is reported with, before any "ERROR: " a front end puts in front of a
  // failure: "Operation cancelled", "Error: {failure}" (a TokenExpired outcome too, where a
  // front end has no token to renew), "Thread error: {failure}"; empty for Completed.
  std::string line() const;

  // The end of a job that finished with `failure` (null: completed). A cancellation is
  // Cancelled; a failure of kind TokenExpired, or one whose text mentions an expired token in
  // any case, is TokenExpired (some failures say so only in words).
  static JobOutcome of_job(std::exception_ptr failure);
  // The end of a thread whose top caught `failure` outside the job's own handling. A
  // cancellation is Cancelled: it reached the thread before the job's first step.
  static JobOutcome of_thread(std::exception_ptr failure);

  bool operator==(const JobOutcome&) const = default;
};

// Awaits `job` to its end and says how it ended. Never throws, not even on cancellation, so
// that the caller can report the end on the same thread afterwards.
runtime::Awaitable<JobOutcome> outcome_of(runtime::Awaitable<void> job);

}  // namespace quarn::job
