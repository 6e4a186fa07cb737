#pragma once

#include <memory>
#include <optional>

#include "log/LineSink.h"
#include "settings/CrawlConfig.h"
#include "settings/JobSettings.h"
#include "state/ChangeTracker.h"

namespace quarn::scraper {

struct SessionOptions;

// The crawl state an incremental crawl runs with: the session's state file opened (started over
// when asked) under the job's scope, its pages saved as discovery or upload runs save them.
// Nothing when the crawl is not incremental; nothing either, after a line to `lines` saying
// why, when the job has no state file. Raises state::StateError for a file it cannot use.
std::shared_ptr<state::ChangeTracker> open_job_state(
    const settings::CrawlConfig& config, const std::optional<settings::JobSettings>& job,
    const SessionOptions& options);

// The scope of a job's state: its collection (none in discovery mode) and start hosts.
state::StateScope job_scope(const settings::CrawlConfig& config,
                            const std::optional<settings::JobSettings>& job);

}  // namespace quarn::scraper
