#pragma once

#include "runtime/Awaitable.h"

namespace quarn::runtime {

// Wall-clock time in floating-point seconds since the epoch.
double now();

// Pauses the current task; cancellable.
Awaitable<void> sleep_for(double seconds);

}  // namespace quarn::runtime
