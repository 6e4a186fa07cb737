/*
 * Opens the saved state that an incremental crawl checks its pages against, tied to a scope built
 * from the job's collection and start hosts. A null result means the crawl runs without state.
 */
#include "scraper/JobState.h"

#include <set>

#include "scraper/CrawlSession.h"
#include "text/AsciiCase.h"
#include "url/UrlError.h"
#include "url/UrlParts.h"

namespace quarn::scraper {

state::StateScope job_scope(const settings::CrawlConfig& config,
                            const std::optional<settings::JobSettings>& job) {
  state::StateScope scope;
  if (job && !job->discovery_mode) scope.collection = job->collection_namespace_id.value_or("");
  std::set<std::string> hosts;
  for (const std::string& start : config.urls) {
    try {
      hosts.insert(text::ascii_lower(url::split_url(start).host));
    } catch (const url::UrlError&) {
      hosts.insert(start);  // never crawled, but part of what the job names
    }
  }
  for (const std::string& host : hosts) scope.hosts += host + "\n";
  return scope;
}

std::shared_ptr<state::ChangeTracker> open_job_state(
    const settings::CrawlConfig& config, const std::optional<settings::JobSettings>& job,
    const SessionOptions& options) {
  if (!config.incremental) return nullptr;
  if (!options.state_file) {
    if (options.lines)
      options.lines(
          "Incremental crawl without a crawl state: every page is loaded. Save the job, or "
          "give the crawl a state file (--state FILE)",
          log::LineKind::Failure);
    return nullptr;
  }
  // Pages count as saved only after upload when the job uploads; discovery runs and crawls without
  // a job save them once recorded.
  const bool uploads = job && !job->discovery_mode;
  return std::make_shared<state::ChangeTracker>(
      state::StateStore::open(*options.state_file, options.reset_state), job_scope(config, job),
      uploads ? state::ChangeTracker::SaveWhen::Uploaded
              : state::ChangeTracker::SaveWhen::Recorded);
}

}  // namespace quarn::scraper
