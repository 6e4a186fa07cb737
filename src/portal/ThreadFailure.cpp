/*
 * Builds a thread's exit hook, which rethrows the exception it is given to get at its text and
 * does nothing when the thread ended without one.
 */
#include "portal/ThreadFailure.h"

#include <exception>

#include "log/ConsoleLog.h"

namespace quarn::portal {

runtime::WorkerThread::OnExit console_on_failure(std::string thread) {
  return [thread = std::move(thread)](std::exception_ptr failure) {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      log::startup_log.error(thread + " failed: " + e.what());
    } catch (...) {
      log::startup_log.error(thread + " failed");
    }
  };
}

}  // namespace quarn::portal
