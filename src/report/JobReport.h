#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scraper/CrawlStats.h"
#include "state/ChangeTracker.h"
#include "upload/UploadStats.h"

namespace quarn::report {

// How one to-do entry ended, as the report's chart and lists sort pages.
enum class PageOutcome {
  Crawled,
  NotFound,     // 404
  Forbidden,    // 403
  RateLimited,  // 429
  ServerError,  // 500 and above
  OtherHttp,    // any other 4xx answer
  LoadFailure,  // no answer the browser could show, on every attempt
  Skipped,      // loaded, and left out on purpose
};
inline constexpr std::size_t kOutcomeCount = 8;

// "crawled", "404", "403", "429", "5xx", "other", "load failure", "skipped": the JSON keys and
// the chart's legend.
std::string_view outcome_key(PageOutcome outcome);
// All outcomes in chart order.
const std::vector<PageOutcome>& all_outcomes();

// One page of the job, without its content.
struct ReportPage {
  std::string url;
  int depth = 0;
  std::string referrer;  // the page that first linked to it; empty for a start URL
  PageOutcome outcome = PageOutcome::Crawled;
  std::optional<int> status;  // an HTTP error answer's status
  std::string detail;         // the load failure's text, or why the page was skipped
  std::string title;          // a crawled page's title
  double at = 0;              // seconds from the job's start to the page's end
  double seconds = 0;         // how long the page took, retries included
};

// One upload that did not succeed.
struct ReportUploadFailure {
  std::string url;
  std::optional<int> status;  // absent when no answer came
  std::string message;
};

// Everything a job's report shows, collected while the job runs (ReportCollector) and written
// once at its end (HtmlReport, JsonReport). Texts from pages and servers are kept as they came,
// cut to a bounded length; the writers escape them.
struct JobReport {
  std::string started_at;  // local time, "YYYY-MM-DD HH:MM:SS"
  double elapsed = 0;      // seconds
  std::string outcome;     // "Completed", "Stopped" or "Failed"
  std::string failure;     // the error that ended a failed job
  // The job's settings as name and value, in the order a person reads them; never the token.
  std::vector<std::pair<std::string, std::string>> settings;
  scraper::CrawlStats stats;
  bool uploads = false;  // upload mode, rather than discovery mode
  upload::UploadStats upload_stats;
  std::vector<ReportPage> pages;  // in the order they ended
  std::vector<ReportUploadFailure> upload_failures;
  // Entries beyond the collector's caps, counted but not listed.
  std::size_t pages_not_listed = 0;
  std::size_t upload_failures_not_listed = 0;
  // An incremental crawl's pages by what they are to its crawl state; each list bounded like the
  // pages, with the count of those left out.
  std::optional<state::ChangeSummary> changes;
  std::size_t changes_not_listed = 0;
};

}  // namespace quarn::report
