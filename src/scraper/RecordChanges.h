#pragma once

#include <string>

#include "scraper/PageResult.h"
#include "state/ChangeTracker.h"

namespace quarn::scraper {

// Judges a record of an incremental crawl against the crawl state before it goes on: its HTML
// hashed, then new, changed or unchanged. An unchanged record (whose content is dropped: it is
// neither uploaded nor shown) is saved to the state at once; a new or changed one as the
// tracker saves recorded pages.
void judge_record(state::ChangeTracker& changes, PageResult& record);

// The crawl's lines after its statistics: how many pages are new, changed, unchanged and gone.
std::string change_lines(const state::ChangeSummary& summary);

}  // namespace quarn::scraper
