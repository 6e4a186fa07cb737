#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/JobReport.h"
#include "scraper/CrawlStats.h"
#include "scraper/PageResult.h"
#include "scraper/PageVisit.h"
#include "upload/UploadResult.h"
#include "upload/UploadStats.h"

namespace quarn::report {

// Gathers a job's report while the job runs, from the crawl's and the uploader's own notices.
// Every text is cut to a bounded length and every list to a bounded number of entries, so a
// report stays small whatever the pages hold: it lists pages, never their content.
//
// Belongs to the job thread's loop; its calls come from the job's tasks, one at a time.
class ReportCollector {
 public:
  static constexpr std::size_t kMaxPages = 10000;
  static constexpr std::size_t kMaxUploadFailures = 5000;
  static constexpr std::size_t kMaxUrlBytes = 2048;
  static constexpr std::size_t kMaxTextBytes = 500;

  // `start_time` is runtime::now() at the job's start; `started_at` the local time to show.
  ReportCollector(std::vector<std::pair<std::string, std::string>> settings, bool uploads,
                  double start_time, std::string started_at);

  // The settings the job runs with, once they are all known, in place of those given first.
  void set_settings(std::vector<std::pair<std::string, std::string>> settings);
  // Why a page gave no record; comes before the page's visit.
  void page_failed(const scraper::PageFailure& failure);
  void page_visited(const scraper::PageVisit& visit);
  // The scheduler's counters, kept as the totals of a job that ends early.
  void crawl_counters(const scraper::CrawlStats& stats);
  void upload_outcome(const upload::UploadStats& stats,
                      const std::optional<upload::UploadResult>& result);
  // What an incremental crawl found against its crawl state.
  void changes_found(const state::ChangeSummary& changes);

  // The report as it stands, `end_time` (runtime::now()) being the job's end.
  JobReport finish(std::string outcome, std::string failure, double end_time) const;

  // `text` cut at a UTF-8 character boundary to at most `bytes` bytes, with "…" when cut.
  static std::string bounded(const std::string& text, std::size_t bytes);

 private:
  JobReport report_;
  double start_time_;
  // Page failures waiting for their visit, by URL.
  std::unordered_map<std::string, scraper::PageFailure> pending_failures_;
};

}  // namespace quarn::report
