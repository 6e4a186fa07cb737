#pragma once

#include <functional>

#include "runtime/Awaitable.h"

namespace quarn::runtime {

// An asynchronous stream is modelled as a producer that awaits its consumer for each item.
// The consumer returns Stop to end the stream early; the producer's final steps still run.
enum class StreamControl { Continue, Stop };

template <typename T>
using StreamConsumer = std::function<Awaitable<StreamControl>(T)>;

}  // namespace quarn::runtime
