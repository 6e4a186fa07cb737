/*
 * Works out the grouped, sorted and sampled views of a report in one go, in the constructor; the
 * accessors then just hand them out. One pass over the pages fills the outcome totals, the rows by
 * depth and the failure groups, and further sorts give the slowest pages and the timeline. Groups
 * and the slowest list point at the report's own pages, so its page vector must not change while
 * the figures are in use.
 */
#include "report/ReportFigures.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace quarn::report {

namespace {

std::size_t index_of(PageOutcome outcome) {
  return static_cast<std::size_t>(outcome);
}

bool is_failure(PageOutcome outcome) {
  return outcome != PageOutcome::Crawled && outcome != PageOutcome::Skipped;
}

// A load failure's text names the URL it failed at; without it, pages that failed the same way
// share one reason.
std::string without_url(std::string text, const std::string& url) {
  // An empty URL would be found at every position, and the loop below would insert text without
  // end.
  if (url.empty()) return text;
  // The search goes on 5 characters later, the length of "(URL)", so the replacement itself is
  // never searched again.
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at + 5))
    text.replace(at, url.size(), "(URL)");
  return text;
}

}  // namespace

int ReportFigures::DepthRow::total() const {
  return std::accumulate(counts.begin(), counts.end(), 0);
}

std::string ReportFigures::failure_reason(const ReportPage& page) {
  const std::string status = page.status ? std::to_string(*page.status) : std::string("?");
  switch (page.outcome) {
    case PageOutcome::NotFound:
      return "404 Not Found";
    case PageOutcome::Forbidden:
      return "403 Forbidden";
    case PageOutcome::RateLimited:
      return "429 Rate Limited";
    case PageOutcome::ServerError:
      return "Server error " + status;
    case PageOutcome::OtherHttp:
      return "Client error " + status;
    case PageOutcome::LoadFailure:
      return "Load failure: " + without_url(page.detail, page.url);
    case PageOutcome::Crawled:
    case PageOutcome::Skipped:
      break;
  }
  return {};
}

std::vector<ReportFigures::SkipTotal> ReportFigures::skip_totals(const scraper::CrawlStats& stats) {
  return stats.skip_counts();
}

ReportFigures::ReportFigures(const JobReport& report) {
  std::map<int, DepthRow> depths;
  std::map<std::string, std::size_t> group_of_reason;
  for (const ReportPage& page : report.pages) {
    outcome_totals_[index_of(page.outcome)] += 1;
    DepthRow& row = depths[page.depth];
    row.depth = page.depth;
    row.counts[index_of(page.outcome)] += 1;
    if (!is_failure(page.outcome)) continue;
    std::string reason = failure_reason(page);
    // The map holds each reason's index in failure_groups_. A new reason gets the current size,
    // which is the slot the next line fills: the third reason gets 2. A known reason keeps its
    // index.
    auto [it, added] = group_of_reason.try_emplace(reason, failure_groups_.size());
    if (added) failure_groups_.push_back(FailureGroup{page.outcome, reason, {}});
    failure_groups_[it->second].pages.push_back(&page);
  }
  // The map is ordered by depth, so the rows come out ascending; a depth without listed pages has
  // no row.
  for (auto& [depth, row] : depths) depths_.push_back(row);
  // Grouped by kind first (404s, then 403s, ...), each kind in the order its reasons came up.
  std::stable_sort(failure_groups_.begin(), failure_groups_.end(),
                   [](const FailureGroup& a, const FailureGroup& b) {
                     return index_of(a.outcome) < index_of(b.outcome);
                   });

  for (const ReportPage& page : report.pages) slowest_.push_back(&page);
  std::stable_sort(slowest_.begin(), slowest_.end(), [](const ReportPage* a, const ReportPage* b) {
    return a->seconds > b->seconds;
  });
  // Cut only after the full sort; pages that took equally long stay in the order they were listed.
  if (slowest_.size() > kSlowestPages) slowest_.resize(kSlowestPages);

  std::vector<const ReportPage*> by_end;
  for (const ReportPage& page : report.pages) by_end.push_back(&page);
  std::stable_sort(by_end.begin(), by_end.end(),
                   [](const ReportPage* a, const ReportPage* b) { return a->at < b->at; });
  // Rounded up, so the points stay within kTimelinePoints besides the zero start. 600 pages give a
  // step of 10 and 60 points; 61 pages give a step of 2, with points after pages 2, 4, ... 60 and
  // one more for the last, 31 in all.
  const std::size_t step =
      std::max<std::size_t>(1, (by_end.size() + kTimelinePoints - 1) / kTimelinePoints);
  TimePoint point;
  // A point of zeros, so the timeline starts at the job's start and is not empty even without
  // pages.
  timeline_.push_back(point);
  for (std::size_t i = 0; i < by_end.size(); ++i) {
    point.ended += 1;
    if (by_end[i]->outcome == PageOutcome::Crawled) point.crawled += 1;
    point.seconds = by_end[i]->at;
    // The last page gets a point even off the step, so the timeline ends on the full counts.
    if ((i + 1) % step == 0 || i + 1 == by_end.size()) timeline_.push_back(point);
  }
}

int ReportFigures::failed_pages() const {
  int failed = 0;
  for (PageOutcome outcome : all_outcomes())
    if (is_failure(outcome)) failed += outcome_totals_[index_of(outcome)];
  return failed;
}

}  // namespace quarn::report
