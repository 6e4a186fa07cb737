#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/JobSettings.h"

namespace quarn::settings {

// What one crawl runs with, every value decided: the job's own, else the defaults file's,
// else the default below. Made once at the crawl's start; the scheduler, the page processing,
// the browser context and the job's report read it as it is.
struct CrawlConfig {
  std::vector<std::string> urls;
  int depth = kDefaultDepth;
  int page_limit = kDefaultPageLimit;  // most URLs queued in the whole job, start URLs included
  int workers = kPageWorkers;

  std::string auth_url;  // empty: no sign-in to the target site
  bool custom_login = false;
  std::vector<std::string> exclude_patterns;
  std::set<std::string> exclude_domains;  // lower case
  bool allow_cross_domain = false;
  ContentSelectors content_selectors = default_content_selectors();  // never empty

  // The crawl options (settings/OptionTable.h has what each does, for people).
  // Keep every page worker while another still crawls a page whose links may refill the queue.
  bool keep_workers = false;
  // Queue a URL whose document is already queued no more, so the limit counts documents.
  bool exact_page_limit = false;
  // Record the page a canonical link names instead of the page that names it.
  bool follow_canonical = false;
  // Record no page whose HTML is byte for byte that of one recorded before.
  bool skip_duplicate_content = false;
  // Obey robots.txt, robots meta tags, X-Robots-Tag headers and rel="nofollow".
  bool respect_robots = false;
  // Queue the pages the start URLs' sites list in their sitemaps.
  bool use_sitemaps = false;
  // Load and upload only what changed since the job's last run, by its crawl state.
  bool incremental = false;
  std::chrono::milliseconds page_timeout{kPageTimeoutMs};  // each navigation
  // How long a network-idle wait may go on after the load event; none: until the time-out.
  std::optional<std::chrono::milliseconds> idle_wait;
  // Of CrawlOptions::blockable_resource_types(): what the browser refuses to load.
  std::vector<std::string> block_resources;
  // "always": every page in the browser; "auto": hosts whose static HTML agrees with the
  // browser's are fetched with plain requests.
  std::string render = "always";
  // Crawl in the full browser rather than Chromium's headless shell where that is installed.
  bool full_browser = false;

  bool renders_always() const { return render != "auto"; }

  bool signs_in() const { return !auth_url.empty(); }

  // `merged` (a job laid over the defaults file) with every value it leaves open decided.
  // A required setting it lacks keeps its default here: see missing_required.
  static CrawlConfig resolved(const JobSettings& merged);
  // The key of the first required setting `merged` lacks ("urls", "workers", "page_limit",
  // "depth" in that order), or nullptr: the crawl cannot run without it.
  static const char* missing_required(const JobSettings& merged);

  bool operator==(const CrawlConfig&) const = default;
};

}  // namespace quarn::settings
