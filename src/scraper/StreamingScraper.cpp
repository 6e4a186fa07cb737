#include "scraper/StreamingScraper.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>

#include "browser/BrowserContext.h"
#include "browser/BrowserError.h"
#include "browser/Page.h"
#include "log/ConsoleLog.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/Finally.h"
#include "runtime/Task.h"
#include "scraper/RecordChanges.h"
#include "scraper/SitemapSeeder.h"
#include "text/Decimals.h"
#include "url/HostCase.h"
#include "url/VisitIdentity.h"

namespace quarn::scraper {

namespace {

std::vector<std::string> unique_in_order(const std::vector<std::string>& texts) {
  std::vector<std::string> unique;
  for (const auto& text : texts)
    if (std::find(unique.begin(), unique.end(), text) == unique.end()) unique.push_back(text);
  return unique;
}

// The configuration as the scheduler runs it: each start URL once, at least one worker, and a
// limit of at least 0.
settings::CrawlConfig as_run(settings::CrawlConfig config) {
  config.urls = unique_in_order(config.urls);
  config.workers = std::max(1, config.workers);
  config.page_limit = std::max(0, config.page_limit);
  return config;
}

}  // namespace

StreamingScraper::StreamingScraper(runtime::EventLoop& loop, browser::Browser* browser,
                                   browser::BrowserContext& context, ScraperSettings settings)
    : loop_(loop),
      browser_(browser),
      context_(context),
      config_(as_run(std::move(settings.crawl))),
      retry_backoff_base_(settings.retry_backoff_base),
      // A page that gave no record was reached all the same: the crawl state hears of it.
      on_page_failed_([sink = std::move(settings.on_page_failed),
                       changes = settings.changes](const PageFailure& failure) {
        if (changes) changes->reached(identity_of(failure.url), failure.status.value_or(0));
        if (sink) sink(failure);
      }),
      on_page_visited_(std::move(settings.on_page_visited)),
      on_progress_(std::move(settings.on_progress)),
      // The to-do queue holds at most `limit` entries, since no more are ever put; a limit of
      // 0 puts nothing, so an unbounded queue serves.
      todo_(static_cast<size_t>(config_.page_limit)),
      results_queue_(std::max<size_t>(1, settings.result_queue_capacity)),
      ui_lines_(std::move(settings.lines)),
      site_robots_(config_.respect_robots || config_.use_sitemaps
                       ? std::make_unique<SiteRobots>(context_, config_.respect_robots
                                                                    ? RobotsUse::Obey
                                                                    : RobotsUse::SitemapsOnly)
                       : nullptr),
      robots_gate_(config_.respect_robots ? std::make_unique<RobotsGate>(*site_robots_) : nullptr),
      plain_fetcher_(config_.renders_always()
                         ? nullptr
                         : std::make_unique<PlainFetcher>(
                               loop_, browser::ContextOptions{}.user_agent, robots_gate_.get())),
      page_crawler_(
          config_, settings.rate_limit_pause, url_handler_, stats_,
          [this](std::vector<std::string_view> urls, int depth, std::string_view referrer) {
            return on_found_links(std::move(urls), depth, referrer);
          },
          [this](const std::string& message, log::LineKind kind) { ui_log(message, kind); },
          [this](const PageFailure& failure) {
            if (on_page_failed_) on_page_failed_(failure);
          },
          robots_gate_.get(), settings.changes, plain_fetcher_.get()),
      sitemap_time_limit_(settings.sitemap_time_limit),
      changes_(settings.changes),
      on_changes_(std::move(settings.on_changes)) {}

void StreamingScraper::ui_log(const std::string& message, log::LineKind kind) {
  ui_lines_(message, kind);
}

runtime::Awaitable<PageOutcome> StreamingScraper::crawl(browser::Page& page, std::string url,
                                                        int cur_depth) {
  return page_crawler_.crawl(page, std::move(url), cur_depth);
}

runtime::Awaitable<void> StreamingScraper::run(runtime::StreamConsumer<PageResult> consumer) {
  stats_.start_time = runtime::now();
  // A start URL that cannot be split ends the stream here, before any worker exists.
  co_await on_found_links(std::vector<std::string_view>(config_.urls.begin(), config_.urls.end()),
                          0);
  report_progress();

  std::vector<runtime::Task<void>> tasks;
  // The start URLs load at once; the sitemaps are read beside them, unless the start URLs
  // already fill the limit. Flagged before any worker exists, so that none ends meanwhile.
  if (config_.use_sitemaps && total_ < config_.page_limit) {
    reading_sitemaps_ = true;
    tasks.push_back(runtime::spawn(loop_, offer_sitemap_pages()));
  }
  for (int i = 0; i < config_.workers; ++i) tasks.push_back(runtime::spawn(loop_, worker()));
  // A Stop may still be on its way to this task (one that came while its last wait had
  // already been answered), or come while the workers close their pages: neither may cut the
  // final steps short.
  co_await runtime::finally(loop_, stream_results(std::move(consumer)),
                            [this, &tasks] { return end_crawl(tasks); });
}

runtime::Awaitable<void> StreamingScraper::stream_results(
    runtime::StreamConsumer<PageResult> consumer) {
  int active = config_.workers;
  bool consumer_stopped = false;
  while (active > 0 && !consumer_stopped) {
    ResultItem item = co_await results_queue_.get();
    if (!item) {
      --active;
      results_queue_.task_done();
      continue;
    }
    auto control = co_await consumer(std::move(*item));
    // The record is done once the consumer asks for the next one.
    results_queue_.task_done();
    consumer_stopped = control == runtime::StreamControl::Stop;
  }
  if (!consumer_stopped) {
    // Every worker has ended, some by failing: what is left in the queue would be waited for
    // for ever. Under a Stop the cancellation wins instead, at the wait below.
    if (!todo_.empty() && first_worker_error_ && workers_cancelled_ == 0) throw stalled_failure();
    co_await todo_.join();
    co_await results_queue_.join();
  }
  ran_out_ = true;
}

runtime::Awaitable<void> StreamingScraper::end_crawl(std::vector<runtime::Task<void>>& tasks) {
  // No cancellation reaches a clean-up of runtime::finally, so end_all has none to hand back.
  (void)co_await runtime::end_all(tasks);
  if (site_robots_) co_await site_robots_->close();
  stats_.end_time = runtime::now();
  log_final_stats();
  finish_changes();
}

void StreamingScraper::finish_changes() {
  if (!changes_) return;
  try {
    state::ChangeSummary summary = changes_->finish(ran_out_ && !limit_cut_);
    ui_log(change_lines(summary));
    if (on_changes_) on_changes_(summary);
  } catch (const state::StateError& e) {
    // The statistics stand; the state keeps what it had.
    ui_log(e.what(), log::LineKind::Failure);
  }
}

// Counts a worker as busy while it handles one entry, however that ends (a failure or a
// cancellation included): the last one to finish wakes the waiting workers, which end when
// nothing is queued, so no crawl can hang on workers that wait for each other.
class StreamingScraper::Busy {
 public:
  explicit Busy(StreamingScraper& scraper) : scraper_(scraper) { ++scraper_.busy_workers_; }
  ~Busy() {
    if (--scraper_.busy_workers_ == 0) scraper_.idle_workers_.notify_all();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  StreamingScraper& scraper_;
};

runtime::Awaitable<void> StreamingScraper::worker() {
  std::unique_ptr<browser::Page> page;
  bool cancelled = false;
  std::optional<std::string> error;
  try {
    page = co_await open_page();
    ++pages_opened_;
    if (todo_.size() > kCrowdedTodoQueue) co_await runtime::sleep_for(1);
    while (true) {
      if (todo_.empty()) {
        if (reading_sitemaps_ || (config_.keep_workers && busy_workers_ > 0)) {
          co_await idle_workers_.wait();
          continue;
        }
        co_await results_queue_.put(std::nullopt);
        break;
      }
      log::scraper_log.debug_with([&] {
        return "Worker " + std::to_string(page->number()) +
               " - Queue size (todo): " + std::to_string(todo_.size()) + " - Processing next URL.";
      });
      Busy busy(*this);
      co_await process_one(page);
    }
  } catch (const runtime::Cancelled&) {
    cancelled = true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    // A worker failure ends that worker only, whatever was thrown: left to escape, it would
    // take the worker's end marker with it, and the crawl would wait for that marker for ever.
    error = "unknown error";
  }

  if (cancelled) {
    ++workers_cancelled_;
    // Nothing counts end markers once the workers are being cancelled: never wait for room.
    if (!results_queue_.full()) results_queue_.put_nowait(std::nullopt);
  } else if (error) {
    log::scraper_log.error("Worker error: " + *error);
    if (!first_worker_error_) first_worker_error_ = *error;
    co_await results_queue_.put(std::nullopt);
  }
  if (page) co_await page->close();
}

CrawlStalled StreamingScraper::stalled_failure() const {
  const std::string cause = first_worker_error_.value_or("unknown error");
  if (pages_opened_ == 0)
    return CrawlStalled("No browser page could be opened for the crawl: " + cause);
  return CrawlStalled("Every page worker failed with " + std::to_string(todo_.size()) +
                      " URLs still queued: " + cause);
}

runtime::Awaitable<void> StreamingScraper::process_one(std::unique_ptr<browser::Page>& page) {
  auto [url, cur_depth] = todo_.get_nowait();
  log::scraper_log.debug_with([&, &url = url, cur_depth = cur_depth] {
    return "Processing URL: " + url + " at depth " + std::to_string(cur_depth) +
           ". Queue size (todo): " + std::to_string(todo_.size()) + ".";
  });
  // The entry is finished in every case, cancellation included.
  co_await runtime::finally(loop_, visit_entry(page, url, cur_depth),
                            [this, &url = url] { return finish_entry(url); });
}

runtime::Awaitable<void> StreamingScraper::visit_entry(std::unique_ptr<browser::Page>& page,
                                                       const std::string& url, int cur_depth) {
  if (!co_await url_handler_.mark_as_processing(url)) {
    stats_.duplicates_skipped += 1;
    log::scraper_log.debug_with([&url] { return "Skipping duplicate URL: " + url; });
    co_return;
  }
  // A page is counted once its outcome is known, never before: attempted = crawled + failed +
  // skipped on every way out, and a page cut short by a Stop is none of them.
  PageVisit visit{url, cur_depth, referrer_of(url)};
  visit.started = runtime::now();
  PageOutcome outcome;
  std::exception_ptr failure;
  try {
    outcome = co_await load_entry(page, url, cur_depth);
  } catch (const runtime::Cancelled&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  visit.seconds = runtime::now() - visit.started;
  if (failure) {
    // The page failed and its worker ends with it (no tab could be opened for it).
    stats_.total_attempted += 1;
    stats_.failed += 1;
    co_await settle(identity_of(url), CanonicalHolds::Fate::NotRecorded);
    std::rethrow_exception(failure);
  }
  if (outcome.record && outcome.canonical) {
    co_await hold_for_canonical(std::move(visit), std::move(outcome));
    co_return;
  }
  co_await count_outcome(visit, outcome);
  using Fate = CanonicalHolds::Fate;
  const bool copy = outcome.skipped && outcome.skipped->reason == SkipReason::DuplicateContent;
  co_await settle(identity_of(url), visit.result == PageVisit::Result::Recorded ? Fate::Recorded
                                    : copy                                      ? Fate::Copy
                                           : Fate::NotRecorded);
}

runtime::Awaitable<PageOutcome> StreamingScraper::load_entry(std::unique_ptr<browser::Page>& page,
                                                             const std::string& url,
                                                             int cur_depth) {
  // Taken from the queue and judged, so attempted, but never loaded. Each navigation of the
  // page then waits for its turn under the site's Crawl-delay, retries included.
  if (robots_gate_ && !co_await robots_gate_->allows(url))
    co_return PageOutcome::skip(SkipReason::RobotsTxt, "robots.txt");
  co_return co_await crawl_with_retries(page, url, cur_depth);
}

runtime::Awaitable<void> StreamingScraper::count_outcome(PageVisit& visit, PageOutcome& outcome) {
  if (outcome.record) {
    if (changes_) judge_record(*changes_, *outcome.record);
    visit.result = PageVisit::Result::Recorded;
    visit.title = outcome.record->metadata.title;
    if (outcome.record->rendered)
      (*outcome.record->rendered ? stats_.rendered_pages : stats_.plain_pages) += 1;
    co_await results_queue_.put(std::move(outcome.record));
  }
  stats_.total_attempted += 1;
  if (visit.result == PageVisit::Result::Recorded) {
    stats_.successfully_crawled += 1;
  } else if (outcome.skipped) {
    count_skipped(visit.url, *outcome.skipped);
  } else {
    stats_.failed += 1;
  }
  if (on_page_visited_) on_page_visited_(visit);
}

std::string StreamingScraper::identity_of(const std::string& url) {
  try {
    return url::visit_identity(url);
  } catch (const std::exception&) {
    return url;
  }
}

runtime::Awaitable<void> StreamingScraper::hold_for_canonical(PageVisit visit,
                                                              PageOutcome outcome) {
  using Fate = CanonicalHolds::Fate;
  const std::string canonical = std::move(*outcome.canonical);
  const std::string target = identity_of(canonical);
  const std::string own = identity_of(visit.url);
  const int depth = visit.depth;
  const std::string referrer = visit.url;
  CanonicalHolds::Held held{own, std::move(visit), std::move(*outcome.record), canonical};
  std::optional<Fate> known = canonical_holds_.fate_of(target);
  // A page that itself waits would never answer: two pages naming each other keep this one.
  if (!known && canonical_holds_.is_held(target)) known = Fate::NotRecorded;
  if (known) {
    const Fate fate = co_await release_held(std::move(held), *known != Fate::NotRecorded);
    co_await settle(own, fate);
    co_return;
  }
  // Held before the canonical page is offered, so that its visit finds this page waiting
  // however soon it ends. The canonical page is crawled at this page's depth.
  canonical_holds_.hold(target, std::move(held));
  if (!awaited_.contains(target)) co_await on_found_links({canonical}, depth, referrer);
  // Over the limit or already gone: no visit will decide, so the held pages go on now.
  if (!awaited_.contains(target)) co_await settle(target, std::nullopt);
}

runtime::Awaitable<void> StreamingScraper::settle(std::string identity,
                                                  std::optional<CanonicalHolds::Fate> fate) {
  using Fate = CanonicalHolds::Fate;
  if (!config_.follow_canonical) co_return;
  std::deque<std::pair<std::string, std::optional<Fate>>> pending{{std::move(identity), fate}};
  while (!pending.empty()) {
    auto [settled, settled_fate] = std::move(pending.front());
    pending.pop_front();
    if (settled_fate) awaited_.erase(settled);
    std::vector<CanonicalHolds::Held> released =
        settled_fate ? canonical_holds_.settle(settled, *settled_fate)
                     : canonical_holds_.take(settled);
    const bool copies = settled_fate && *settled_fate != Fate::NotRecorded;
    for (auto& held : released) {
      std::string own = held.identity;
      const Fate own_fate = co_await release_held(std::move(held), copies);
      pending.emplace_back(std::move(own), own_fate);
    }
  }
}

runtime::Awaitable<CanonicalHolds::Fate> StreamingScraper::release_held(CanonicalHolds::Held held,
                                                                        bool copy) {
  using Fate = CanonicalHolds::Fate;
  PageOutcome outcome;
  if (copy) {
    outcome.skipped = PageSkip{SkipReason::Canonical, "canonical URL " + held.canonical};
  } else if (!page_crawler_.claim_content(held.record)) {
    outcome.skipped = PageSkip{SkipReason::DuplicateContent, "same content as a page before"};
  } else {
    outcome.record = std::move(held.record);
  }
  co_await count_outcome(held.visit, outcome);
  if (held.visit.result == PageVisit::Result::Recorded) co_return Fate::Recorded;
  co_return Fate::Copy;
}

runtime::Awaitable<void> StreamingScraper::finish_entry(const std::string& url) {
  todo_.task_done();
  report_progress();
  co_await url_handler_.mark_as_completed(url);
  log::scraper_log.debug_with([&] {
    return "Completed processing of URL: " + url +
           ". Queue size (todo): " + std::to_string(todo_.size()) + ".";
  });
}

runtime::Awaitable<void> StreamingScraper::offer_sitemap_pages() {
  // However the reading ends, the waiting workers are told: those with nothing to do may end.
  struct Done {
    StreamingScraper& scraper;
    ~Done() {
      scraper.reading_sitemaps_ = false;
      scraper.idle_workers_.notify_all();
    }
  } done{*this};
  SitemapSeeder seeder(*site_robots_, config_, url_handler_);
  try {
    co_await seeder.offer_pages(
        config_.urls, static_cast<size_t>(config_.page_limit - total_), sitemap_time_limit_,
        [this](std::vector<std::string> pages) { return queue_sitemap_pages(std::move(pages)); });
  } catch (const runtime::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    // The crawl goes on with the pages it has.
    log::scraper_log.warning(std::string("Sitemap reading failed: ") + e.what());
  }
}

runtime::Awaitable<size_t> StreamingScraper::queue_sitemap_pages(std::vector<std::string> pages) {
  co_await on_found_links(std::vector<std::string_view>(pages.begin(), pages.end()), 0);
  report_progress();
  co_return static_cast<size_t>(std::max(0, config_.page_limit - total_));
}

runtime::Awaitable<void> StreamingScraper::replace_if_lost(std::unique_ptr<browser::Page>& page) {
  if (page && !page->has_crashed() && !page->is_closed() && !page->is_unresponsive()) co_return;
  if (page) {
    log::scraper_log.warning("Worker " + std::to_string(page->number()) +
                             " - page lost (crashed, closed or stuck), opening a new one");
    // Never reused: a crashed tab fails every later command, and a closed one has no target.
    std::unique_ptr<browser::Page> lost = std::move(page);
    co_await lost->close();
  }
  page = co_await open_page();
}

runtime::Awaitable<std::unique_ptr<browser::Page>> StreamingScraper::open_page() {
  std::unique_ptr<browser::Page> page = co_await context_.new_page();
  if (robots_gate_) {
    // Each redirect hop is put to robots.txt before it is sent, not only the queued URL.
    co_await page->set_document_gate(
        [gate = robots_gate_.get()](const std::string& url) { return gate->verdict_now(url); });
  }
  co_return page;
}

runtime::Awaitable<PageOutcome> StreamingScraper::crawl_with_retries(
    std::unique_ptr<browser::Page>& page, std::string url, int cur_depth, int max_retries) {
  // A tab that cannot be opened fails the attempt like any other failure. Only when no attempt
  // of the page could open one is the browser taken to be beyond use: the page is reported
  // failed as usual, then the worker ends with the reason.
  int attempts_without_tab = 0;
  std::exception_ptr tab_failure;
  for (int attempt = 0; attempt < max_retries; ++attempt) {
    std::string error;
    bool timed_out = false;
    bool tab_open = false;
    try {
      co_await replace_if_lost(page);
      tab_open = true;
      co_return co_await crawl(*page, url, cur_depth);
    } catch (const runtime::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      error = e.what();
      auto browser_error = dynamic_cast<const browser::BrowserError*>(&e);
      timed_out = tab_open && browser_error &&
                  browser_error->browser_kind() == browser::BrowserError::Kind::Timeout;
      if (!tab_open) {
        ++attempts_without_tab;
        tab_failure = std::current_exception();
      }
    }
    // A renderer that runs a script without end never answers again: the next attempt, or the
    // next URL, gets a new tab, and the stuck renderer goes with the old one.
    if (timed_out && !page->is_unresponsive()) co_await page->responds_within(kResponsiveCheck);
    if (attempt == max_retries - 1) {
      log::scraper_log.error("Failed to crawl " + url + " after " + std::to_string(max_retries) +
                             " attempts: " + error);
      if (on_page_failed_) on_page_failed_(PageFailure{url, std::nullopt, error, std::nullopt});
      if (attempts_without_tab == max_retries) std::rethrow_exception(tab_failure);
      co_return PageOutcome{};
    }
    co_await runtime::sleep_for(retry_backoff_base_ * std::min(std::pow(2.0, attempt), 10.0));
  }
  co_return PageOutcome{};
}

void StreamingScraper::count_skipped(const std::string& url, const PageSkip& skip) {
  switch (skip.reason) {
    case SkipReason::NotAPage:
      stats_.not_pages_skipped += 1;
      break;
    case SkipReason::Canonical:
      stats_.canonical_skipped += 1;
      break;
    case SkipReason::DuplicateContent:
      stats_.duplicate_content_skipped += 1;
      break;
    case SkipReason::RobotsTxt:
      stats_.robots_txt_skipped += 1;
      break;
    case SkipReason::RobotsMeta:
      stats_.robots_meta_skipped += 1;
      break;
  }
  log::scraper_log.info("Skipped " + url + ": " + skip.detail);
  if (on_page_failed_) on_page_failed_(PageFailure{url, std::nullopt, std::nullopt, skip.detail});
}

runtime::Awaitable<void> StreamingScraper::on_found_links(std::vector<std::string_view> urls,
                                                          int depth, std::string_view referrer) {
  // A URL is queued without a plain fragment: the browser loads the document, not a place in
  // it. The offered URLs are a set, so links that differ only in the section they point at
  // become one URL and are offered once.
  std::unordered_set<std::string> offered;
  for (std::string_view view : urls) {
    std::string url = url::without_plain_fragment(view);
    if (offered.contains(url)) continue;
    offered.insert(url);
    std::string identity;
    if (config_.exact_page_limit) {
      identity = url::visit_identity(url);
      if (queued_identities_.contains(identity)) continue;
    }
    if (!co_await url_handler_.is_seen_or_processing(url) && put_todo(url, depth, referrer) &&
        config_.exact_page_limit)
      queued_identities_.insert(std::move(identity));
  }
}

bool StreamingScraper::put_todo(const std::string& url, int current_depth,
                                std::string_view referrer) {
  if (current_depth > config_.depth) return false;
  if (total_ >= config_.page_limit) {
    limit_cut_ = true;
    return false;
  }
  total_ += 1;
  // Only the first: the page through which the crawl came to this URL.
  if (!referrer.empty()) referrers_.try_emplace(url, referrer);
  if (config_.follow_canonical) awaited_.insert(identity_of(url));
  // Never waits: the queue's capacity is the limit, and no more than that is ever put.
  todo_.put_nowait({url, current_depth});
  idle_workers_.notify_all();
  return true;
}

std::string StreamingScraper::referrer_of(const std::string& url) const {
  auto it = referrers_.find(url);
  return it == referrers_.end() ? std::string() : it->second;
}

void StreamingScraper::report_progress() const {
  if (on_progress_) on_progress_(CrawlProgress{stats_, total_, todo_.size(), config_.page_limit});
}

std::string StreamingScraper::final_stats_message(const CrawlStats& stats,
                                                  size_t unique_urls_seen) {
  auto error_count = [&](const char* key) {
    auto it = stats.errors.find(key);
    return std::to_string(it == stats.errors.end() ? 0 : it->second);
  };
  std::string message = "\n";
  message +=
      "    Crawl completed in " + text::two_decimals(stats.end_time - stats.start_time) + "s:\n";
  message += "    - Total URLs attempted: " + std::to_string(stats.total_attempted) + "\n";
  message += "    - Successfully crawled: " + std::to_string(stats.successfully_crawled) + "\n";
  message += "    - Duplicates skipped: " + std::to_string(stats.duplicates_skipped) + "\n";
  message += "    - Failed: " + std::to_string(stats.failed) + "\n";
  message += "    - Error breakdown:\n";
  message += "      * 404 Not Found: " + error_count("404") + "\n";
  message += "      * 403 Forbidden: " + error_count("403") + "\n";
  message += "      * 429 Rate Limited: " + error_count("429") + "\n";
  message += "      * 500+ Server Errors: " + error_count("500") + "\n";
  message += "      * Other Client Errors: " + error_count("other") + "\n";
  message += "    - Unique URLs seen: " + std::to_string(unique_urls_seen) + "\n";
  message += "        ";
  return message;
}

std::string StreamingScraper::skipped_pages_message(const CrawlStats& stats) {
  std::string message;
  for (const auto& skip : stats.skip_counts()) {
    if (skip.count == 0) continue;
    if (!message.empty()) message += "\n";
    message += std::string(skip.label) + ": " + std::to_string(skip.count);
  }
  return message;
}

void StreamingScraper::log_final_stats() {
  ui_log(final_stats_message(stats_, url_handler_.seen_urls().size()));
  if (auto skipped = skipped_pages_message(stats_); !skipped.empty()) ui_log(skipped);
  if (!config_.renders_always()) ui_log(rendering_lines(stats_));
}

}  // namespace quarn::scraper
