#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace quarn {

// What went wrong, in the few classes a caller may act on. The set is closed: a new failure
// takes one of these kinds rather than adding its own.
enum class ErrorKind {
  Timeout,        // a wait ran past its deadline
  Browser,        // the browser could not be launched, answered wrongly, or lost a page
  Network,        // a request produced no answer, or the machine could not resolve a name
  Input,          // a text from outside cannot be used: a URL, a document, a selector
  Configuration,  // a settings file, an environment value or a server argument is unusable
  Usage,          // a command line that cannot be run as given
  Session,        // a crawl session cannot go on: a job setting it lacks, a failed sign-in
  TokenExpired,   // the service no longer accepts the access token
  Internal        // an operation used out of order: a full or empty queue, a closed uploader
};

// The base of every failure this system raises itself, so that a boundary meant for them
// needs one catch. Cancellation is deliberately not one of them: `runtime::Cancelled` is not a
// failure, and a `catch (const Error&)` lets it pass on its way to the task's top.
class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}

  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// The text a failure is reported with: the message of any exception, "unknown error" for
// anything thrown that is not one, and an empty text for no failure at all.
std::string failure_text(std::exception_ptr failure);

// Whether `failure` is one of this system's errors of kind `kind`.
bool is_error_of_kind(std::exception_ptr failure, ErrorKind kind);

}  // namespace quarn
