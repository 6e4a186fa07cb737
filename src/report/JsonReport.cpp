/*
 * Builds the JSON form of a job's report and prints it as indented text. The tree draws on two
 * sources: the report itself for settings, counters and page lists, and a ReportFigures made from
 * it for the grouped and sorted views. Small helpers each build one part, and to_json puts them
 * together in the order the keys appear in the output, since ordered_json keeps insertion order.
 * render only turns that tree into text.
 */
#include "report/JsonReport.h"

#include "report/ReportFigures.h"

namespace quarn::report {

namespace {

using json = nlohmann::ordered_json;

// Walks all_outcomes() rather than the array, so each outcome has its key even at a count of zero.
// The array is indexed by the enum's numeric value.
json outcome_counts(const ReportFigures::OutcomeCounts& counts) {
  json object = json::object();
  for (PageOutcome outcome : all_outcomes())
    object[std::string(outcome_key(outcome))] = counts[static_cast<std::size_t>(outcome)];
  return object;
}

json page_json(const ReportPage& page) {
  json object = {{"url", page.url},
                 {"depth", page.depth},
                 {"referrer", page.referrer},
                 {"outcome", std::string(outcome_key(page.outcome))}};
  // The optional keys are left out rather than written as null or "", so a reader has to test for
  // them; a referrer is written even when empty.
  if (page.status) object["status"] = *page.status;
  if (!page.detail.empty()) object["detail"] = page.detail;
  if (!page.title.empty()) object["title"] = page.title;
  object["at_seconds"] = page.at;
  object["seconds"] = page.seconds;
  return object;
}

// These are the crawl's own counters, not sums over the listed pages, so they can exceed the
// length of "pages" when that list reached its cap.
json totals_json(const JobReport& report) {
  const scraper::CrawlStats& stats = report.stats;
  json totals = {{"attempted", stats.total_attempted},
                 {"crawled", stats.successfully_crawled},
                 {"duplicates_skipped", stats.duplicates_skipped},
                 {"failed", stats.failed},
                 {"errors", json::object()},
                 {"skipped", json::object()}};
  for (const auto& skip : ReportFigures::skip_totals(stats))
    totals["skipped"][skip.key] = skip.count;
  // A fixed set of keys, with 0 for a kind of error the crawl never counted; a key in stats.errors
  // outside these five is not written. The server error key here is "500", while the outcome
  // counts use "5xx".
  for (const char* key : {"404", "403", "429", "500", "other"}) {
    auto it = stats.errors.find(key);
    totals["errors"][key] = it == stats.errors.end() ? 0 : it->second;
  }
  // "rendering" appears only if at least one page was counted as rendered or plain, or a fallback
  // was noted.
  if (stats.rendered_pages + stats.plain_pages > 0 || !stats.render_fallbacks.empty()) {
    json back = json::array();
    for (const auto& fallback : stats.render_fallbacks)
      back.push_back({{"host", fallback.host}, {"url", fallback.url}, {"what", fallback.what}});
    totals["rendering"] = {
        {"browser", stats.rendered_pages}, {"plain", stats.plain_pages}, {"back_in_browser", back}};
  }
  if (report.uploads) {
    totals["uploads"] = {{"attempted", report.upload_stats.total_attempted},
                         {"successful", report.upload_stats.successful},
                         {"failed", report.upload_stats.failed}};
  }
  return totals;
}

// The pages that gave no record, grouped by reason.
json failures_json(const ReportFigures& figures) {
  json failures = json::array();
  for (const auto& group : figures.failure_groups()) {
    json pages = json::array();
    for (const ReportPage* page : group.pages) {
      json entry = {{"url", page->url}, {"referrer", page->referrer}};
      // Absent for a load failure, which has no HTTP answer to take a status from.
      if (page->status) entry["status"] = *page->status;
      pages.push_back(entry);
    }
    failures.push_back({{"reason", group.reason},
                        {"outcome", std::string(outcome_key(group.outcome))},
                        {"pages", pages}});
  }
  return failures;
}

json upload_failures_json(const JobReport& report) {
  json uploads = json::array();
  for (const auto& failure : report.upload_failures) {
    json entry = {{"url", failure.url}};
    // Unlike a page's status, this key is present even without an answer, and is null then.
    entry["status"] = failure.status ? json(*failure.status) : json(nullptr);
    entry["message"] = failure.message;
    uploads.push_back(entry);
  }
  return uploads;
}

}  // namespace

json JsonReport::to_json(const JobReport& report) {
  // Holds pointers into `report`, so it is kept local and everything taken from it is copied into
  // the tree before the function returns.
  const ReportFigures figures(report);
  json root = {{"format", kFormat},
               {"started_at", report.started_at},
               {"elapsed_seconds", report.elapsed},
               {"outcome", report.outcome}};
  if (!report.failure.empty()) root["failure"] = report.failure;
  json settings = json::array();
  for (const auto& [name, value] : report.settings)
    settings.push_back({{"name", name}, {"value", value}});
  root["settings"] = settings;
  root["mode"] = report.uploads ? "upload" : "discovery";
  root["totals"] = totals_json(report);
  // Counted from the listed pages only; those in "pages_not_listed" are in no outcome, depth or
  // timeline figure.
  root["outcomes"] = outcome_counts(figures.outcome_totals());

  json depths = json::array();
  for (const auto& row : figures.depths())
    depths.push_back({{"depth", row.depth}, {"pages", outcome_counts(row.counts)}});
  root["depths"] = depths;

  json timeline = json::array();
  for (const auto& point : figures.timeline())
    timeline.push_back(
        {{"seconds", point.seconds}, {"ended", point.ended}, {"crawled", point.crawled}});
  root["timeline"] = timeline;

  root["failures"] = failures_json(figures);

  json slowest = json::array();
  for (const ReportPage* page : figures.slowest())
    slowest.push_back({{"url", page->url},
                       {"seconds", page->seconds},
                       {"outcome", std::string(outcome_key(page->outcome))}});
  root["slowest"] = slowest;

  root["upload_failures"] = upload_failures_json(report);
  root["upload_failures_not_listed"] = report.upload_failures_not_listed;

  // The key is missing altogether when the job recorded no changes, which differs from a summary
  // whose lists are empty.
  if (report.changes) {
    root["changes"] = {
        {"new", report.changes->new_pages},         {"changed", report.changes->changed},
        {"unchanged", report.changes->unchanged},   {"gone", report.changes->gone},
        {"whole_site", report.changes->whole_site}, {"not_listed", report.changes_not_listed}};
  }

  json pages = json::array();
  for (const auto& page : report.pages) pages.push_back(page_json(page));
  root["pages"] = pages;
  root["pages_not_listed"] = report.pages_not_listed;
  return root;
}

std::string JsonReport::render(const JobReport& report) {
  return to_json(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace quarn::report
