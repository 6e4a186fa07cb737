#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error/Error.h"
#include "log/LineSink.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"
#include "runtime/Queue.h"
#include "runtime/Stream.h"
#include "runtime/Task.h"
#include "runtime/Waiter.h"
#include "scraper/CanonicalHolds.h"
#include "scraper/CrawlStats.h"
#include "scraper/PageCrawler.h"
#include "scraper/PageResult.h"
#include "scraper/PageVisit.h"
#include "scraper/PlainFetcher.h"
#include "scraper/RobotsGate.h"
#include "scraper/SiteRobots.h"
#include "settings/CrawlConfig.h"
#include "url/URLHandler.h"

namespace quarn::browser {
class Browser;
class BrowserContext;
class Page;
}  // namespace quarn::browser

namespace quarn::scraper {

// The crawl cannot go on: every page worker has ended while URLs were still queued (the
// browser died before the workers could open their pages, say), and nothing would take them.
class CrawlStalled : public Error {
 public:
  explicit CrawlStalled(const std::string& what) : Error(ErrorKind::Session, what) {}
};

// What one scheduler is given: the crawl's resolved configuration, the pauses and bounds
// every crawl runs with (tests shorten them), and where it reports.
struct ScraperSettings {
  settings::CrawlConfig crawl;

  // Pauses and the back-pressure bound: every crawl runs with these defaults, tests shorten them.
  double rate_limit_pause = 5;  // seconds a worker rests after a 429 answer
  // The first retry waits this many seconds, each further one twice the one before, up to
  // ten times the first.
  double retry_backoff_base = 1;
  size_t result_queue_capacity = 100;  // loaded pages waiting for the consumer
  // Seconds from the crawl's start after which the sitemaps not yet read are dropped.
  double sitemap_time_limit = 60;

  PageFailureSink on_page_failed;  // optional
  // Optional: every to-do entry taken to its end, and the figures after each change.
  PageVisitSink on_page_visited;
  CrawlProgressSink on_progress;
  // Where the crawl's lines for the user go (the job's own sink); empty: they are dropped.
  log::LineSink lines;

  // In an incremental crawl, the job's crawl state (the scheduler's owner keeps it), and what is
  // told what the crawl found against it once the crawl has ended.
  state::ChangeTracker* changes = nullptr;
  std::function<void(const state::ChangeSummary&)> on_changes;
};

// One crawl: a to-do queue seeded with the start URLs, a pool of page workers each with a
// browser page of its own, links fed back under the depth and page limits, and the loaded
// pages streamed to a consumer with back-pressure. Everything runs as tasks of one loop, the
// one its owner hands in, so the queues and counters need no locks.
class StreamingScraper {
 public:
  static constexpr size_t kCrowdedTodoQueue = 2000;
  // How long a tab whose page timed out has to answer before it counts as stuck.
  static constexpr std::chrono::milliseconds kResponsiveCheck{1000};

  // `browser` is held for the owner; the workers open their pages in `context` and run as
  // tasks of `loop`, the one `context` belongs to.
  StreamingScraper(runtime::EventLoop& loop, browser::Browser* browser,
                   browser::BrowserContext& context, ScraperSettings settings);
  StreamingScraper(const StreamingScraper&) = delete;
  StreamingScraper& operator=(const StreamingScraper&) = delete;

  // Streams every loaded page to `consumer`, which may end the stream early with Stop. The
  // final steps (workers cancelled, statistics written) run however the stream ends. Run once.
  runtime::Awaitable<void> run(runtime::StreamConsumer<PageResult> consumer);

  runtime::Awaitable<void> worker();
  // The worker's page is held by reference to its owner: a page that crashed or was closed
  // is replaced with a new one before the next attempt. A page whose attempts could none of
  // them open a tab is counted and reported failed, then its error ends the worker.
  runtime::Awaitable<void> process_one(std::unique_ptr<browser::Page>& page);
  runtime::Awaitable<PageOutcome> crawl_with_retries(std::unique_ptr<browser::Page>& page,
                                                     std::string url, int cur_depth,
                                                     int max_retries = 3);
  // The URLs are read while the call runs; those queued are copied. `referrer` is the page
  // they were found on (empty for the start URLs).
  runtime::Awaitable<void> on_found_links(std::vector<std::string_view> urls, int depth,
                                          std::string_view referrer = {});
  // True when the URL was queued, false when a limit dropped it.
  bool put_todo(const std::string& url, int current_depth, std::string_view referrer = {});
  // The page that first linked to a queued URL; empty for a start URL or one never queued.
  std::string referrer_of(const std::string& url) const;
  runtime::Awaitable<PageOutcome> crawl(browser::Page& page, std::string url, int cur_depth);
  void log_final_stats();
  // With a crawl state: what the crawl found against it, told and written after the statistics.
  void finish_changes();
  void ui_log(const std::string& message, log::LineKind kind = log::LineKind::Info);

  const CrawlStats& stats() const { return stats_; }
  const url::URLHandler& url_handler() const { return url_handler_; }
  // As the crawl runs it: start URLs each once, at least one worker, a limit of at least 0.
  const settings::CrawlConfig& config() const { return config_; }
  int total() const { return total_; }
  browser::Browser* browser() const { return browser_; }

  // The final statistics message for the log pane.
  static std::string final_stats_message(const CrawlStats& stats, size_t unique_urls_seen);
  // The pages left out on purpose, one line per reason that has any, for a message of its own
  // after the statistics; empty when nothing was skipped.
  static std::string skipped_pages_message(const CrawlStats& stats);

 private:
  class Busy;
  using TodoEntry = std::pair<std::string, int>;
  // The stream itself: hands the loaded pages to `consumer` until every worker has ended or the
  // consumer stops it, then waits for the queues to drain.
  runtime::Awaitable<void> stream_results(runtime::StreamConsumer<PageResult> consumer);
  // The crawl's final steps, however the stream ended: the workers and the sitemap reader
  // (which use the queues, their pages and the robots tab) ended and waited out, the robots tab
  // closed, the statistics written.
  runtime::Awaitable<void> end_crawl(std::vector<runtime::Task<void>>& tasks);
  // One to-do entry: judged, loaded and counted; then, in every case, marked done in the queue
  // and completed in the URL handler.
  runtime::Awaitable<void> visit_entry(std::unique_ptr<browser::Page>& page, const std::string& url,
                                       int cur_depth);
  runtime::Awaitable<void> finish_entry(const std::string& url);
  // Robots.txt's word on the entry, then its load with retries.
  runtime::Awaitable<PageOutcome> load_entry(std::unique_ptr<browser::Page>& page,
                                             const std::string& url, int cur_depth);
  // Counts a visit's outcome and hands its record on.
  runtime::Awaitable<void> count_outcome(PageVisit& visit, PageOutcome& outcome);
  // A new page for a worker, its document gate set when robots.txt is obeyed.
  runtime::Awaitable<std::unique_ptr<browser::Page>> open_page();

  // With follow_canonical: a record that names another page as canonical waits on that page's
  // visit, which is queued when it is not yet; see CanonicalHolds.
  runtime::Awaitable<void> hold_for_canonical(PageVisit visit, PageOutcome outcome);
  // The visit of `identity` ended with `fate` (none: no visit will come): the pages that waited
  // on it go on or are dropped as copies, and the pages that waited on those in turn.
  runtime::Awaitable<void> settle(std::string identity, std::optional<CanonicalHolds::Fate> fate);
  // A held page's end: dropped as a copy, or recorded after all. Returns its own fate.
  runtime::Awaitable<CanonicalHolds::Fate> release_held(CanonicalHolds::Held held, bool copy);
  // The visit identity of a URL, or the URL itself when it cannot be split.
  static std::string identity_of(const std::string& url);
  runtime::Awaitable<void> replace_if_lost(std::unique_ptr<browser::Page>& page);
  // Queues the pages the start URLs' sites list in their sitemaps as each sitemap is read: a
  // task beside the workers, which wait for it rather than end while it reads.
  runtime::Awaitable<void> offer_sitemap_pages();
  // Queues one sitemap's pages; answers how many more could still be queued.
  runtime::Awaitable<size_t> queue_sitemap_pages(std::vector<std::string> pages);
  // Counts a page left out on purpose, and tells the failure sink why.
  void count_skipped(const std::string& url, const PageSkip& skip);
  void report_progress() const;

  // An empty item is a worker's end marker.
  using ResultItem = std::optional<PageResult>;

  // Why the URLs still queued will never be taken, once every worker has ended.
  CrawlStalled stalled_failure() const;

  runtime::EventLoop& loop_;
  browser::Browser* browser_;
  browser::BrowserContext& context_;
  const settings::CrawlConfig config_;
  // With exact_page_limit: the visit identity of every URL queued so far.
  std::unordered_set<std::string> queued_identities_;
  double retry_backoff_base_;
  PageFailureSink on_page_failed_;
  PageVisitSink on_page_visited_;
  CrawlProgressSink on_progress_;
  // The first referrer of every queued URL that has one: at most `limit` entries.
  std::unordered_map<std::string, std::string> referrers_;

  int total_ = 0;
  int pages_opened_ = 0;
  int workers_cancelled_ = 0;
  std::optional<std::string> first_worker_error_;
  runtime::Queue<TodoEntry> todo_;
  runtime::Queue<ResultItem> results_queue_;
  url::URLHandler url_handler_;
  CrawlStats stats_;
  log::LineSink ui_lines_;
  // With respect_robots or use_sitemaps: each site's robots.txt, read once.
  std::unique_ptr<SiteRobots> site_robots_;
  // With respect_robots: what each request of a page asks of robots.txt.
  std::unique_ptr<RobotsGate> robots_gate_;
  // With render auto: the plain requests of pages taken without the browser.
  std::unique_ptr<PlainFetcher> plain_fetcher_;
  PageCrawler page_crawler_;
  CanonicalHolds canonical_holds_;
  // With follow_canonical: the identities queued whose visit has not ended yet.
  std::unordered_set<std::string> awaited_;
  double sitemap_time_limit_;
  state::ChangeTracker* changes_;
  std::function<void(const state::ChangeSummary&)> on_changes_;
  // The page limit dropped a URL: pages the state knows that the crawl did not reach may
  // still be there.
  bool limit_cut_ = false;
  // Every queued URL was taken to its end and every record handed on.
  bool ran_out_ = false;
  // While the sitemaps are read, a worker that finds the to-do queue empty waits for their
  // pages instead of ending, with or without keep_workers.
  bool reading_sitemaps_ = false;

  // Workers handling a to-do entry, and (with keep_workers) the workers waiting for one: they
  // are woken when an entry is queued or when the last busy worker is done.
  int busy_workers_ = 0;
  runtime::WaitList idle_workers_;
};

}  // namespace quarn::scraper
