#pragma once

namespace quarn::upload {

// The uploader's counters. Every started attempt adds one to total_attempted; one that reached
// an outcome also adds one to exactly one of the other two.
struct UploadStats {
  long long successful = 0;
  long long failed = 0;
  long long total_attempted = 0;
};

}  // namespace quarn::upload
