/*
 * Follows one running job by adding its own hooks to those of the crawl session and the
 * orchestrator. Crawl and upload events go to a collector, which makes the final report, and the
 * counters among them also go to progress_, which front ends see as snapshots. Both watching
 * functions must have wrapped their options before the job starts, or its events pass unseen. The
 * hooks hold a pointer to this object, so it must stay in place and alive until the job has
 * stopped calling them.
 */
#include "job/JobWatch.h"

#include <type_traits>

#include "settings/OptionTable.h"

namespace quarn::job {

namespace {

std::string yes_no(bool value) {
  return value ? "yes" : "no";
}

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  // The line break goes between lines and not after the last, so a single line stays as it is and
  // an empty list gives an empty cell.
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::string local_time(std::time_t moment) {
  std::tm local{};
  // localtime_r fills the caller's own struct, where localtime would share one between threads.
  localtime_r(&moment, &local);
  char text[32];
  // The format gives 19 characters for a four-digit year, which fit in 32 with the closing null.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Both hooks, the one already there first.
template <typename Hook>
Hook both(Hook first, std::type_identity_t<Hook> second) {
  // Calling an empty std::function throws, so without a first hook the second is returned alone.
  // The type is deduced from the first argument only, which lets callers pass a plain lambda as
  // the second.
  if (!first) return second;
  // Arguments go to both hooks by const reference, so the first cannot move from what the second
  // still needs. The pack may be empty, as it is for on_crawl_end.
  return [first = std::move(first), second = std::move(second)](const auto&... args) {
    first(args...);
    second(args...);
  };
}

}  // namespace

// The first settings table comes from resolving the job here, so a report has one even if the
// crawl never hands over its configuration.
JobWatch::JobWatch(const settings::JobSettings& job, double start_time, std::time_t started)
    : job_(job),
      start_time_(start_time),
      started_(started),
      collector_(settings_table(settings::CrawlConfig::resolved(job), job), !job.discovery_mode,
                 start_time, local_time(started)) {
  progress_.uploads = !job.discovery_mode;
  // Stands until the first crawl progress brings the crawl's own limit. With 0 and nothing queued,
  // JobProgress::bar_maximum still gives 1, so the bar has a range.
  progress_.limit = job.page_limit.value_or(0);
}

// Lists the settings as label and text, in the order the rows are added. Most values come from the
// resolved crawl configuration; the mode, the collection and the local-site rule come from the
// job.
std::vector<std::pair<std::string, std::string>> JobWatch::settings_table(
    const settings::CrawlConfig& crawl, const settings::JobSettings& job) {
  std::vector<std::pair<std::string, std::string>> table;
  table.emplace_back("Start URLs", lines_of(crawl.urls));
  table.emplace_back("Crawl depth", std::to_string(crawl.depth));
  table.emplace_back("Page limit", std::to_string(crawl.page_limit));
  table.emplace_back("Page workers", std::to_string(crawl.workers));
  table.emplace_back("Mode", job.discovery_mode ? "Discovery" : "Upload");
  // A discovery job gets no such row. Otherwise the display name is preferred, then the namespace
  // id, then an empty text.
  if (!job.discovery_mode)
    table.emplace_back("Collection", job.collection_display_name.value_or(
                                         job.collection_namespace_id.value_or("")));
  table.emplace_back("Sign-in page", crawl.signs_in() ? crawl.auth_url : std::string("none"));
  table.emplace_back("Custom login flow", yes_no(crawl.custom_login));
  table.emplace_back("Cross-domain links", yes_no(crawl.allow_cross_domain));
  table.emplace_back("Exclude patterns", lines_of(crawl.exclude_patterns));
  // lines_of takes a vector, so the domains are copied into one first.
  table.emplace_back("Excluded domains",
                     lines_of(std::vector<std::string>(crawl.exclude_domains.begin(),
                                                       crawl.exclude_domains.end())));
  std::vector<std::string> areas;
  for (const auto& [area, selectors] : crawl.content_selectors) {
    std::string line = area + ":";
    // The comma goes before each selector but the first: area "main" with "a" and "b" reads
    // "main:a,b".
    for (size_t i = 0; i < selectors.size(); ++i) line += (i ? "," : "") + selectors[i];
    areas.push_back(line);
  }
  table.emplace_back("Content areas", lines_of(areas));
  table.emplace_back("Local and private sites",
                     job.local_sites_allowed ? "allowed (http, and addresses on this machine or "
                                               "a private network)"
                                             : "no");
  // These rows come from the option table, so an option added there shows up here without a change
  // to this function.
  for (const auto& row : settings::option_table())
    table.emplace_back(row.label, settings::option_value_text(row, crawl));
  return table;
}

// Takes the options by value and returns them with each hook wrapped, so the caller's copy is
// unchanged and hooks it had set still run, before the ones added here.
scraper::SessionOptions JobWatch::watching(scraper::SessionOptions options) {
  options.on_config =
      both(std::move(options.on_config), [this](const settings::CrawlConfig& crawl) {
        // Built again from the configuration the crawl reports, which may differ from the one
        // resolved at construction.
        collector_.set_settings(settings_table(crawl, job_));
      });
  options.on_page_failed =
      both(std::move(options.on_page_failed),
           [this](const scraper::PageFailure& failure) { collector_.page_failed(failure); });
  options.on_page_visited =
      both(std::move(options.on_page_visited),
           [this](const scraper::PageVisit& visit) { collector_.page_visited(visit); });
  options.on_progress = both(std::move(options.on_progress),
                             [this](const scraper::CrawlProgress& crawl) { crawl_changed(crawl); });
  options.on_crawl_stats =
      both(std::move(options.on_crawl_stats),
           [this](const scraper::CrawlStats& stats) { collector_.crawl_counters(stats); });
  options.on_changes =
      both(std::move(options.on_changes),
           [this](const state::ChangeSummary& changes) { collector_.changes_found(changes); });
  return options;
}

upload::OrchestratorSettings JobWatch::watching(upload::OrchestratorSettings settings) {
  settings.on_upload = both(
      std::move(settings.on_upload),
      [this](const upload::UploadStats& stats, const std::optional<upload::UploadResult>& result) {
        // The statistics are assigned, not added up, so progress_ shows the latest figures handed
        // over.
        progress_.uploaded = stats.successful;
        progress_.upload_failures = stats.failed;
        collector_.upload_outcome(stats, result);
      });
  settings.on_crawl_end = both(std::move(settings.on_crawl_end), [this] {
    // A discovery job has nothing left to send and goes straight to Ended. Either phase makes the
    // progress bar run over the entries queued instead of the page limit.
    progress_.phase = progress_.uploads ? JobProgress::Phase::Uploading : JobProgress::Phase::Ended;
  });
  return settings;
}

// Overwrites the crawl counters with the latest snapshot and leaves the phase and the upload
// counters alone, since the orchestrator's hooks set those.
void JobWatch::crawl_changed(const scraper::CrawlProgress& crawl) {
  progress_.crawled = crawl.stats.successfully_crawled;
  progress_.failed = crawl.stats.failed;
  progress_.skipped = crawl.stats.skipped();
  progress_.duplicates_skipped = crawl.stats.duplicates_skipped;
  progress_.queued = crawl.queued;
  progress_.waiting = static_cast<int>(crawl.waiting);
  progress_.limit = crawl.limit;
  // Kept for a job that ends before the crawl's final statistics come.
  collector_.crawl_counters(crawl.stats);
}

JobProgress JobWatch::progress(double now) const {
  JobProgress progress = progress_;
  // Filled in on the copy only, so asking for progress changes nothing here. now must come from
  // the same clock as the start time; the runner uses runtime::now() for both.
  progress.elapsed = now - start_time_;
  return progress;
}

report::JobReport JobWatch::report(const std::string& outcome, const std::string& failure,
                                   double now) const {
  // The runner asks for this after the orchestrator has ended and the ticker has stopped, so the
  // collector has the job's events by then.
  return collector_.finish(outcome, failure, now);
}

}  // namespace quarn::job
