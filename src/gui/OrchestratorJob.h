#pragma once

#include "gui/JobFunction.h"
#include "scraper/CrawlSession.h"

namespace quarn::gui {

// The job the window runs: an orchestrator with 50-record batches and 5 upload workers,
// crawling through a session with the given browser and defaults-file options.
JobFunction orchestrator_job(scraper::SessionOptions options);

}  // namespace quarn::gui
