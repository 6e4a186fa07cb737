#pragma once

#include <optional>
#include <string>

#include "settings/JobSettings.h"

namespace quarn::job {

// What a person may ask a job for, the same through the window and through
// `quarn-indexer crawl`: the defaults of a job nobody changed, the ranges every front end
// keeps its numbers in, and the rules a job must pass before anything starts.

// Both bounds included.
struct NumberRange {
  int low;
  int high;
};

inline constexpr int kDefaultDepth = settings::kDefaultDepth;
inline constexpr int kDefaultPageLimit = settings::kDefaultPageLimit;
// The window always crawls with this many; crawl --workers may ask for others.
inline constexpr int kDefaultWorkers = settings::kPageWorkers;

// Link levels followed from each start URL.
inline constexpr NumberRange kDepthRange{0, 10};
// Most URLs queued in the whole job, start URLs included.
inline constexpr NumberRange kPageLimitRange{0, 5000};
// Browser pages crawling at once.
inline constexpr NumberRange kWorkersRange{1, 16};

// An upload job with no collection to upload to: every upload would fail, so no front end
// starts one and each says so in its own words. A discovery job uploads nothing and needs none.
inline bool lacks_collection(bool discovery_mode,
                             const std::optional<std::string>& collection_namespace_id) {
  return !discovery_mode && !collection_namespace_id;
}

}  // namespace quarn::job
