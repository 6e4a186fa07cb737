#pragma once

#include <string>

#include "runtime/WorkerThread.h"

namespace quarn::portal {

// The end-of-thread hook of the portal's threads. Their bodies catch every failure of their
// own and hand it to the error callback; only a throwing callback gets this far, and by then
// nobody is left to tell but the console ("{thread} failed: {what}").
runtime::WorkerThread::OnExit console_on_failure(std::string thread);

}  // namespace quarn::portal
