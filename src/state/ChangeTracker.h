#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "state/PageState.h"
#include "state/StateStore.h"

namespace quarn::state {

// What a page is to the crawl state when this run reaches it.
enum class PageChange {
  New,        // the state did not know it
  Changed,    // its HTML differs from what the state kept
  Unchanged,  // the server said so (304), or its HTML hashes as before
};

// What one run found against the state, as addresses.
struct ChangeSummary {
  std::vector<std::string> new_pages;
  std::vector<std::string> changed;
  std::vector<std::string> unchanged;
  std::vector<std::string> gone;
  // False when the run did not cover its whole site (the page limit cut it short), so that a
  // page it did not reach may still be there: then only the pages that answered 404 or 410
  // count as gone.
  bool whole_site = true;
};

// One run's use of a crawl state: what the state knew of each page, which pages are new,
// changed or unchanged, and which of those it knew the run never reached. Saves a page's new
// state as soon as it is final: in discovery runs when the page is recorded, in upload runs
// once its upload succeeded, so that "unchanged" always means "as last uploaded" and a failed
// upload is tried again next run. Used from the job's loop only.
class ChangeTracker {
 public:
  enum class SaveWhen { Recorded, Uploaded };

  ChangeTracker(StateStore store, StateScope scope, SaveWhen save_when)
      : store_(std::move(store)), scope_(std::move(scope)), save_when_(save_when) {}

  // What the state kept of the page, or nothing.
  std::optional<PageState> known(const std::string& identity) const;
  // New, Changed or Unchanged, by the hash of the page's HTML (the caller's digest, compared as
  // text).
  PageChange judge(const std::string& identity, const std::string& content_hash) const;

  // A page that is as the state kept it; saved at once with `fresh`'s answer.
  void unchanged(PageState fresh);
  // A new or changed page recorded; saved now in a discovery run.
  void recorded(PageState fresh, PageChange change);
  // A recorded page uploaded: saved with its upload time.
  void uploaded(PageState fresh);
  // A page reached this run that gave no record: not gone, unless it answered 404 or 410.
  void reached(const std::string& identity, int status);

  // The run's findings. With `whole_site`, every page the state knew that this run did not
  // reach is gone; the gone pages are dropped from the state, so each is told once.
  ChangeSummary finish(bool whole_site);

  const std::filesystem::path& file() const { return store_.file(); }
  SaveWhen save_when() const { return save_when_; }

 private:
  // `fresh` with its times set from what the state kept and `now`.
  PageState dated(PageState fresh, bool changed, bool uploading) const;
  // Saves the page to the store, and to what known() answers from.
  void save(PageState page);

  StateStore store_;
  StateScope scope_;
  SaveWhen save_when_;
  std::set<std::string> reached_;
  std::set<std::string> missing_;  // answered 404 or 410
  ChangeSummary summary_;
  // What the store holds of every page asked about or saved in this run: a page is looked up
  // before its load, judged and dated, and the store is read once for all of that.
  mutable std::unordered_map<std::string, std::optional<PageState>> known_;
};

}  // namespace quarn::state
