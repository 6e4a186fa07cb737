#include "state/ChangeTracker.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace quarn::state {

namespace {

double seconds_since_epoch() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string ChangeTracker::content_hash(std::string_view html) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(html.data(), html.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

PageChange ChangeTracker::judge(const std::string& identity,
                                const std::string& content_hash) const {
  auto kept = known(identity);
  if (!kept) return PageChange::New;
  return kept->content_hash == content_hash ? PageChange::Unchanged : PageChange::Changed;
}

PageState ChangeTracker::dated(PageState fresh, bool changed, bool uploading) const {
  const double now = seconds_since_epoch();
  auto kept = known(fresh.identity);
  fresh.last_seen = now;
  fresh.last_changed = changed || !kept ? now : kept->last_changed;
  fresh.last_uploaded = uploading ? now : kept ? kept->last_uploaded : 0;
  return fresh;
}

void ChangeTracker::unchanged(PageState fresh) {
  reached_.insert(fresh.identity);
  summary_.unchanged.push_back(fresh.url);
  store_.save(scope_, dated(std::move(fresh), false, false));
}

void ChangeTracker::recorded(PageState fresh, PageChange change) {
  reached_.insert(fresh.identity);
  (change == PageChange::New ? summary_.new_pages : summary_.changed).push_back(fresh.url);
  if (save_when_ == SaveWhen::Recorded) store_.save(scope_, dated(std::move(fresh), true, false));
}

void ChangeTracker::uploaded(PageState fresh) {
  store_.save(scope_, dated(std::move(fresh), true, true));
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
    const bool missing = missing_.count(page.identity) && !reached_.count(page.identity);
    if (!missing && (reached_.count(page.identity) || !whole_site)) continue;
    summary.gone.push_back(page.url);
    store_.remove(scope_, page.identity);
  }
  for (auto* list : {&summary.new_pages, &summary.changed, &summary.unchanged, &summary.gone})
    std::sort(list->begin(), list->end());
  return summary;
}

}  // namespace quarn::state
