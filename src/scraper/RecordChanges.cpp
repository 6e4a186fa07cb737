/*
 * Gives a record of an incremental crawl its verdict and words the crawl's change totals. The
 * verdict decides what the record still carries: an unchanged page gives up its HTML, a new or
 * changed one keeps it.
 */
#include "scraper/RecordChanges.h"

#include "scraper/ContentFingerprints.h"

namespace quarn::scraper {

void judge_record(state::ChangeTracker& changes, PageResult& record) {
  if (!record.state) return;
  // A verdict set earlier stands. A 304 page has no content, so hashing it here would replace its
  // hash with that of an empty string.
  if (!record.change) {
    record.state->content_hash = ContentFingerprints::hex_digest(record.content);
    record.change = changes.judge(record.state->identity, record.state->content_hash);
  }
  if (record.unchanged()) {
    changes.unchanged(*record.state);
    record.content.clear();
    // Clearing alone may keep the buffer allocated; this asks for its memory back.
    record.content.shrink_to_fit();
  } else {
    changes.recorded(*record.state, *record.change);
  }
}

std::string change_lines(const state::ChangeSummary& summary) {
  std::string lines = "New pages: " + std::to_string(summary.new_pages.size()) + "\n";
  lines += "Changed pages: " + std::to_string(summary.changed.size()) + "\n";
  lines += "Unchanged pages: " + std::to_string(summary.unchanged.size()) + "\n";
  lines += "Gone pages: " + std::to_string(summary.gone.size());
  if (!summary.whole_site)
    lines += " (only those that answered 404 or 410: the page limit cut the crawl short)";
  if (!summary.gone.empty())
    lines +=
        "\nGone pages stay in the collection they were uploaded to: the service has no "
        "removal, remove them there by hand";
  return lines;
}

}  // namespace quarn::scraper
