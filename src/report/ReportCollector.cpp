/*
 * Turns the notices of a running job into a JobReport. A page's failure arrives before its visit,
 * so page_failed parks the reason by URL and page_visited takes it up to choose the page's
 * outcome, then drops it. Counters from the crawl and the uploader replace the earlier ones, while
 * page and upload entries pile up to a cap, past which they are only counted. finish copies what
 * has been gathered and adds how and when the job ended.
 */
#include "report/ReportCollector.h"

#include "log/Secrets.h"

namespace quarn::report {

namespace {

// The exact codes are tested first and the rest falls through: 503 becomes ServerError, 410
// becomes OtherHttp.
PageOutcome outcome_of_status(int status) {
  if (status == 404) return PageOutcome::NotFound;
  if (status == 403) return PageOutcome::Forbidden;
  if (status == 429) return PageOutcome::RateLimited;
  if (status >= 500) return PageOutcome::ServerError;
  return PageOutcome::OtherHttp;
}

}  // namespace

ReportCollector::ReportCollector(std::vector<std::pair<std::string, std::string>> settings,
                                 bool uploads, double start_time, std::string started_at)
    : start_time_(start_time) {
  set_settings(std::move(settings));
  report_.uploads = uploads;
  report_.started_at = std::move(started_at);
}

void ReportCollector::set_settings(std::vector<std::pair<std::string, std::string>> settings) {
  report_.settings = std::move(settings);
  // Settings get a wider limit than other texts, 16 * 500 = 8000 bytes.
  for (auto& [name, value] : report_.settings) value = bounded(value, 16 * kMaxTextBytes);
}

std::string ReportCollector::bounded(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte to be dropped. If a two-byte character sits at 499 and 500 and the
  // limit is 500, text[500] is a continuation byte, so `end` moves to 499 and the whole character
  // goes. The ellipsis is added on top, so a cut text can be three bytes longer than `bytes`.
  std::size_t end = bytes;
  // Back to the first byte of a character, so the cut never splits one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "\xE2\x80\xA6";
}

void ReportCollector::page_failed(const scraper::PageFailure& failure) {
  // Only pages still being visited are asked about; the map never holds more than the workers'
  // pages at once, save for failures without a visit, which the limit bounds.
  if (pending_failures_.size() < kMaxPages) pending_failures_[failure.url] = failure;
}

void ReportCollector::page_visited(const scraper::PageVisit& visit) {
  ReportPage page;
  page.url = bounded(visit.url, kMaxUrlBytes);
  page.depth = visit.depth;
  page.referrer = bounded(visit.referrer, kMaxUrlBytes);
  // The end of the visit relative to the job: started at 130, took 5, job began at 100, gives 35.
  // Both times must come from the same clock.
  page.at = visit.started + visit.seconds - start_time_;
  page.seconds = visit.seconds;
  // A recorded page counts as crawled even if a failure is waiting under its URL. The lookup below
  // uses the full URL, as the map's key is not cut the way page.url is.
  if (visit.result == scraper::PageVisit::Result::Recorded) {
    page.outcome = PageOutcome::Crawled;
    page.title = bounded(visit.title, kMaxTextBytes);
  } else if (auto it = pending_failures_.find(visit.url); it != pending_failures_.end()) {
    const scraper::PageFailure& failure = it->second;
    // A status decides before a skip reason, and a skip reason before an error text.
    if (failure.status) {
      page.outcome = outcome_of_status(*failure.status);
      page.status = failure.status;
    } else if (failure.skipped) {
      page.outcome = PageOutcome::Skipped;
      page.detail = bounded(*failure.skipped, kMaxTextBytes);
    } else {
      page.outcome = PageOutcome::LoadFailure;
      // Scrubbed before the cut: a secret cut in half might no longer be recognised.
      page.detail = bounded(log::Secrets::scrub(failure.error.value_or("")), kMaxTextBytes);
    }
  } else {
    // No reason was parked for this URL, so the page is listed as a load failure with an empty
    // detail.
    page.outcome = PageOutcome::LoadFailure;
  }
  // Done for a crawled page too, so that an old failure cannot be taken for the reason of a later
  // visit to the same URL.
  pending_failures_.erase(visit.url);
  if (report_.pages.size() < kMaxPages) {
    report_.pages.push_back(std::move(page));
  } else {
    report_.pages_not_listed += 1;
  }
}

void ReportCollector::crawl_counters(const scraper::CrawlStats& stats) {
  report_.stats = stats;
}

void ReportCollector::upload_outcome(const upload::UploadStats& stats,
                                     const std::optional<upload::UploadResult>& result) {
  // Taken before the early return, so successful uploads still update the totals.
  report_.upload_stats = stats;
  if (!result || result->success) return;
  if (report_.upload_failures.size() >= kMaxUploadFailures) {
    report_.upload_failures_not_listed += 1;
    return;
  }
  report_.upload_failures.push_back(ReportUploadFailure{
      bounded(result->url, kMaxUrlBytes), result->status_code,
      bounded(log::Secrets::scrub(result->error_message.value_or("")), kMaxTextBytes)});
}

void ReportCollector::changes_found(const state::ChangeSummary& changes) {
  state::ChangeSummary kept;
  kept.whole_site = changes.whole_site;
  // Each call replaces the earlier summary, so the count starts again with it.
  report_.changes_not_listed = 0;
  auto keep = [this](const std::vector<std::string>& from, std::vector<std::string>& to) {
    for (const auto& url : from) {
      // The cap holds for each of the four lists by itself; what is over goes into one shared
      // count.
      if (to.size() < kMaxPages)
        to.push_back(bounded(url, kMaxUrlBytes));
      else
        ++report_.changes_not_listed;
    }
  };
  keep(changes.new_pages, kept.new_pages);
  keep(changes.changed, kept.changed);
  keep(changes.unchanged, kept.unchanged);
  keep(changes.gone, kept.gone);
  report_.changes = std::move(kept);
}

JobReport ReportCollector::finish(std::string outcome, std::string failure, double end_time) const {
  JobReport report = report_;
  report.outcome = std::move(outcome);
  // A service may echo the token in an error; the report is a file anyone may be sent.
  report.failure = bounded(log::Secrets::scrub(failure), kMaxTextBytes);
  report.elapsed = end_time - start_time_;
  return report;
}

}  // namespace quarn::report
