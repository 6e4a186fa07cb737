#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "report/JobReport.h"
#include "scraper/CrawlStats.h"

namespace quarn::report {

// The views of a report that both writers show, worked out once so that the HTML and the JSON
// of one job always agree. Holds pointers into the report, which must outlive it.
class ReportFigures {
 public:
  static constexpr std::size_t kSlowestPages = 10;
  static constexpr std::size_t kTimelinePoints = 60;

  using OutcomeCounts = std::array<int, kOutcomeCount>;

  struct DepthRow {
    int depth = 0;
    OutcomeCounts counts{};
    int total() const;
  };
  // Failed pages that share a reason ("404 Not Found", "Server error 503", a load failure's
  // text), in the order the reasons first came up.
  struct FailureGroup {
    PageOutcome outcome = PageOutcome::LoadFailure;
    std::string reason;
    std::vector<const ReportPage*> pages;
  };
  // How many pages had ended, and how many of them were crawled, `seconds` into the job.
  struct TimePoint {
    double seconds = 0;
    int ended = 0;
    int crawled = 0;
  };

  // One of the crawl's counters of pages left out on purpose.
  using SkipTotal = scraper::CrawlStats::SkipCount;

  explicit ReportFigures(const JobReport& report);

  // Every counter that CrawlStats::skipped() adds up, in the order of the crawl's lines. Both
  // writers show these and no others, so a page the crawl counts as skipped is in both totals.
  static std::vector<SkipTotal> skip_totals(const scraper::CrawlStats& stats);

  const OutcomeCounts& outcome_totals() const { return outcome_totals_; }
  const std::vector<DepthRow>& depths() const { return depths_; }
  const std::vector<FailureGroup>& failure_groups() const { return failure_groups_; }
  const std::vector<const ReportPage*>& slowest() const { return slowest_; }
  const std::vector<TimePoint>& timeline() const { return timeline_; }
  int failed_pages() const;

  // The reason a failed page is grouped under; empty for a crawled or skipped page.
  static std::string failure_reason(const ReportPage& page);

 private:
  OutcomeCounts outcome_totals_{};
  std::vector<DepthRow> depths_;
  std::vector<FailureGroup> failure_groups_;
  std::vector<const ReportPage*> slowest_;
  std::vector<TimePoint> timeline_;
};

}  // namespace quarn::report
