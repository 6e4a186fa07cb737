/*
 * Sorts the exception that ended a job or a thread into a JobOutcome. A null pointer means
 * completion, cancellation is tested next, and only what is left gets a failure text. outcome_of
 * feeds a job's exception through of_job.
 */
#include "job/JobOutcome.h"

#include "error/Error.h"
#include "runtime/Errors.h"
#include "text/AsciiCase.h"

namespace quarn::job {

namespace {

bool is_cancellation(std::exception_ptr failure) {
  try {
    // An exception_ptr shows its type only when rethrown. It must not be null here, which both
    // callers check first.
    std::rethrow_exception(failure);
  } catch (const runtime::Cancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool mentions_expired_token(const std::string& text) {
  // The text is lowered, so the searched words must stay in lower case: "Expired Token" matches
  // too.
  return text::ascii_lower(text).find("expired token") != std::string::npos;
}

}  // namespace

std::string JobOutcome::line() const {
  switch (kind) {
    case Kind::Completed:
      return {};
    case Kind::Cancelled:
      return "Operation cancelled";
    case Kind::Failed:
    case Kind::TokenExpired:
      return "Error: " + failure;
    case Kind::ThreadFailed:
      return "Thread error: " + failure;
  }
  // Reached only by a value outside the enum; each named kind returns above.
  return {};
}

JobOutcome JobOutcome::of_job(std::exception_ptr failure) {
  if (!failure) return {};
  if (is_cancellation(failure)) return {Kind::Cancelled, {}};
  std::string text = failure_text(failure);
  if (is_error_of_kind(failure, ErrorKind::TokenExpired) || mentions_expired_token(text))
    return {Kind::TokenExpired, std::move(text)};
  return {Kind::Failed, std::move(text)};
}

JobOutcome JobOutcome::of_thread(std::exception_ptr failure) {
  if (!failure) return {};
  if (is_cancellation(failure)) return {Kind::Cancelled, {}};
  return {Kind::ThreadFailed, failure_text(failure)};
}

runtime::Awaitable<JobOutcome> outcome_of(runtime::Awaitable<void> job) {
  std::exception_ptr failure;
  try {
    co_await std::move(job);
  } catch (...) {
    failure = std::current_exception();
  }
  co_return JobOutcome::of_job(failure);
}

}  // namespace quarn::job
