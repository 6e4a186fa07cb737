/*
 * Sorts the pages of a run into new, changed, unchanged and gone, and writes their state back to
 * the store. Lookups go through a cache that saves keep in step, so judging and dating a page see
 * the same earlier state. The identities gathered while pages are handled are what finish() later
 * compares with the stored pages, so it has to come last.
 */
#include "state/ChangeTracker.h"

#include <algorithm>
#include <chrono>

namespace quarn::state {

namespace {

double seconds_since_epoch() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<PageState> ChangeTracker::known(const std::string& identity) const {
  auto found = known_.find(identity);
  // A page the store lacks is cached as nullopt, so a miss is not looked up twice either.
  if (found == known_.end()) found = known_.emplace(identity, store_.find(scope_, identity)).first;
  return found->second;
}

void ChangeTracker::save(PageState page) {
  store_.save(scope_, page);
  // Copied first, because the assignment below moves `page`, and its identity with it, before the
  // key would be read.
  std::string identity = page.identity;
  known_[std::move(identity)] = std::move(page);
}

PageChange ChangeTracker::judge(const std::string& identity,
                                const std::string& content_hash) const {
  auto kept = known(identity);
  if (!kept) return PageChange::New;
  return kept->content_hash == content_hash ? PageChange::Unchanged : PageChange::Changed;
}

PageState ChangeTracker::dated(PageState fresh, bool changed, bool uploading) const {
  const double now = seconds_since_epoch();
  // Must be read before save() replaces the cached entry, or the earlier times carried over below
  // would be lost.
  auto kept = known(fresh.identity);
  fresh.last_seen = now;
  fresh.last_changed = changed || !kept ? now : kept->last_changed;
  fresh.last_uploaded = uploading ? now : kept ? kept->last_uploaded : 0;
  return fresh;
}

void ChangeTracker::unchanged(PageState fresh) {
  reached_.insert(fresh.identity);
  summary_.unchanged.push_back(fresh.url);
  save(dated(std::move(fresh), false, false));
}

void ChangeTracker::recorded(PageState fresh, PageChange change) {
  reached_.insert(fresh.identity);
  (change == PageChange::New ? summary_.new_pages : summary_.changed).push_back(fresh.url);
  // Otherwise the store keeps the old hash until uploaded() runs, so a page whose upload fails is
  // judged new or changed again.
  if (save_when_ == SaveWhen::Recorded) save(dated(std::move(fresh), true, false));
}

void ChangeTracker::uploaded(PageState fresh) {
  save(dated(std::move(fresh), true, true));
}

void ChangeTracker::reached(const std::string& identity, int status) {
  if (status == 404 || status == 410)
    missing_.insert(identity);
  else
    reached_.insert(identity);
}

ChangeSummary ChangeTracker::finish(bool whole_site) {
  ChangeSummary summary = summary_;
  summary.whole_site = whole_site;
  for (const PageState& page : store_.pages(scope_)) {
    // An identity that answered 404 but was also reached counts as reached. With `whole_site`
    // false, a page in neither set is kept.
    const bool missing = missing_.count(page.identity) && !reached_.count(page.identity);
    if (!missing && (reached_.count(page.identity) || !whole_site)) continue;
    summary.gone.push_back(page.url);
    store_.remove(scope_, page.identity);
    known_[page.identity] = std::nullopt;
  }
  for (auto* list : {&summary.new_pages, &summary.changed, &summary.unchanged, &summary.gone})
    std::sort(list->begin(), list->end());
  return summary;
}

}  // namespace quarn::state
