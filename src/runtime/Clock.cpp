/*
 * Reads the wall clock as seconds, and sleeps until a steady-clock deadline, which wall-clock
 * changes do not move.
 */
#include "runtime/Clock.h"

#include <chrono>

#include "runtime/Errors.h"
#include "runtime/Waiter.h"

namespace quarn::runtime {

double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

Awaitable<void> sleep_for(double seconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
  Waiter waiter;
  // Timeout is the sleep's normal end; Cancelled is not one, so it passes through.
  try {
    co_await waiter.wait(deadline);
  } catch (const Timeout&) {
  }
}

}  // namespace quarn::runtime
