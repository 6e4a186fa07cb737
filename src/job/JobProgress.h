#pragma once

#include <algorithm>

namespace quarn::job {

// A snapshot of a running job's own counters, as a front end shows them: what the crawl has
// done with its to-do entries, what the uploader has sent, and how long it has run. A plain
// value, copied from the job thread to whoever shows it.
struct JobProgress {
  enum class Phase {
    Crawling,
    Uploading,  // the crawl has ended; the pages still queued for upload are being sent
    Ended,
  };

  Phase phase = Phase::Crawling;
  int crawled = 0;
  int failed = 0;
  int skipped = 0;             // loaded and left out on purpose
  int duplicates_skipped = 0;  // to-do entries whose URL was already being crawled
  int queued = 0;              // to-do entries queued so far; each counts against the limit
  int waiting = 0;             // of them, still in the to-do queue
  int limit = 0;               // the page limit
  bool uploads = false;        // upload mode
  long long uploaded = 0;
  long long upload_failures = 0;
  double elapsed = 0;  // seconds since the job started

  // To-do entries taken to their end.
  int processed() const { return crawled + failed + skipped + duplicates_skipped; }
  // What the progress bar runs over: the page limit while the to-do queue still holds work,
  // and the entries queued in all once it has run dry (the crawl will end before the limit),
  // or once the crawl has ended.
  int bar_maximum() const {
    const bool known = phase != Phase::Crawling || waiting == 0 || queued >= limit;
    return std::max(1, known ? queued : limit);
  }
  int bar_value() const { return std::min(processed(), bar_maximum()); }
  // Pages crawled or failed per minute of the job so far; 0 before the first second.
  double pages_per_minute() const {
    return elapsed >= 1 ? (crawled + failed + skipped) * 60.0 / elapsed : 0.0;
  }

  bool operator==(const JobProgress&) const = default;
};

}  // namespace quarn::job
