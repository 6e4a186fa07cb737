#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "scraper/CrawlStats.h"

namespace quarn::scraper {

// One to-do entry the scheduler took to its end (a duplicate it only skipped gives none): what
// a job's report lists per page. Why a page gave no record is told first, through the failure
// sink, under the same URL.
struct PageVisit {
  enum class Result {
    Recorded,  // loaded, and its record went on
    NoRecord,  // an HTTP error answer, a load failure or a page left out on purpose
  };
  std::string url;       // as taken from the to-do queue
  int depth = 0;         // link levels from the start URL it was found under
  std::string referrer;  // the page that first linked to it; empty for a start URL
  Result result = Result::NoRecord;
  std::string title;   // a recorded page's title
  double started = 0;  // runtime::now() when its first attempt began
  double seconds = 0;  // from then until the last attempt ended, back-offs included
};

// The scheduler's figures after a change: the counters, how many to-do entries it has queued
// in all (each counts against the page limit) and how many still wait.
struct CrawlProgress {
  const CrawlStats& stats;
  int queued = 0;
  std::size_t waiting = 0;
  int limit = 0;
};

// Told on the crawl's loop; must not wait or keep the references.
using PageVisitSink = std::function<void(const PageVisit&)>;
using CrawlProgressSink = std::function<void(const CrawlProgress&)>;

}  // namespace quarn::scraper
