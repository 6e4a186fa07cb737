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
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::string number_or_default(const std::optional<int>& value) {
  return value ? std::to_string(*value) : std::string("default");
}

// An option that neither the job nor the defaults file sets is off; a number or a list that
// neither sets is the crawl's default.
std::string option_value(const settings::OptionRow& row, const settings::JobSettings& job) {
  switch (row.kind) {
    case settings::OptionKind::Switch:
      return yes_no(row.on_off.of(job).value_or(false));
    case settings::OptionKind::Milliseconds:
      return number_or_default(row.milliseconds.of(job));
    case settings::OptionKind::ResourceTypes: {
      const auto& types = row.resource_types.of(job);
      return types ? lines_of(*types) : std::string("default");
    }
  }
  return "";
}

std::string local_time(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Both hooks, the one already there first.
template <typename Hook>
Hook both(Hook first, std::type_identity_t<Hook> second) {
  if (!first) return second;
  return [first = std::move(first), second = std::move(second)](const auto&... args) {
    first(args...);
    second(args...);
  };
}

}  // namespace

JobWatch::JobWatch(const settings::JobSettings& job, const scraper::SessionOptions& session,
                   double start_time, std::time_t started)
    : start_time_(start_time),
      started_(started),
      collector_(settings_table(settings_as_run(job, session)), !job.discovery_mode, start_time,
                 local_time(started)) {
  progress_.uploads = !job.discovery_mode;
  progress_.limit = job.page_limit.value_or(0);
}

settings::JobSettings JobWatch::settings_as_run(const settings::JobSettings& job,
                                                const scraper::SessionOptions& session) {
  settings::JobSettings settings = job;
  try {
    settings =
        settings::JobSettings::merged(scraper::CrawlSession::load_config(session.config_path), job);
  } catch (const std::exception&) {
    // The session meets the same failure before it crawls anything, and the job fails with it.
  }
  settings.options.page_timeout = settings.options.page_timeout.value_or(session.page_timeout);
  return settings;
}

std::vector<std::pair<std::string, std::string>> JobWatch::settings_table(
    const settings::JobSettings& job) {
  std::vector<std::pair<std::string, std::string>> table;
  table.emplace_back("Start URLs", lines_of(job.urls.value_or(std::vector<std::string>{})));
  table.emplace_back("Crawl depth", number_or_default(job.depth));
  table.emplace_back("Page limit", number_or_default(job.page_limit));
  table.emplace_back("Page workers", number_or_default(job.workers));
  table.emplace_back("Mode", job.discovery_mode ? "Discovery" : "Upload");
  if (!job.discovery_mode)
    table.emplace_back("Collection", job.collection_display_name.value_or(
                                         job.collection_namespace_id.value_or("")));
  table.emplace_back("Sign-in page", job.signs_in() ? *job.auth_url : std::string("none"));
  table.emplace_back("Custom login flow", yes_no(job.custom_login));
  table.emplace_back("Cross-domain links", yes_no(job.allow_cross_domain));
  table.emplace_back("Exclude patterns", lines_of(job.exclude_patterns));
  table.emplace_back("Excluded domains",
                     lines_of(job.exclude_domains.value_or(std::vector<std::string>{})));
  std::vector<std::string> areas;
  for (const auto& [area, selectors] : job.content_areas()) {
    std::string line = area + ":";
    for (size_t i = 0; i < selectors.size(); ++i) line += (i ? "," : "") + selectors[i];
    areas.push_back(line);
  }
  table.emplace_back("Content areas", lines_of(areas));
  for (const auto& row : settings::option_table())
    table.emplace_back(row.label, option_value(row, job));
  return table;
}

scraper::SessionOptions JobWatch::watching(scraper::SessionOptions options) {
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
  return options;
}

upload::OrchestratorSettings JobWatch::watching(upload::OrchestratorSettings settings) {
  settings.on_upload = both(
      std::move(settings.on_upload),
      [this](const upload::UploadStats& stats, const std::optional<upload::UploadResult>& result) {
        progress_.uploaded = stats.successful;
        progress_.upload_failures = stats.failed;
        collector_.upload_outcome(stats, result);
      });
  settings.on_crawl_end = both(std::move(settings.on_crawl_end), [this] {
    progress_.phase = progress_.uploads ? JobProgress::Phase::Uploading : JobProgress::Phase::Ended;
  });
  return settings;
}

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
  progress.elapsed = now - start_time_;
  return progress;
}

report::JobReport JobWatch::report(const std::string& outcome, const std::string& failure,
                                   double now) const {
  return collector_.finish(outcome, failure, now);
}

}  // namespace quarn::job
