/*
 * Parks pages under the canonical identity they wait on, until settle() records a fate for that
 * identity or take() releases them without one.
 */
#include "scraper/CanonicalHolds.h"

namespace quarn::scraper {

std::optional<CanonicalHolds::Fate> CanonicalHolds::fate_of(const std::string& identity) const {
  auto it = fates_.find(identity);
  if (it == fates_.end()) return std::nullopt;
  return it->second;
}

void CanonicalHolds::hold(const std::string& canonical_identity, Held page) {
  // Counted before the move below, after which page.identity can no longer be relied on.
  held_identities_[page.identity] += 1;
  waiting_on_[canonical_identity].push_back(std::move(page));
}

std::vector<CanonicalHolds::Held> CanonicalHolds::settle(const std::string& identity, Fate fate) {
  // The first visit of a document decides: a later copy of its URL is only a duplicate.
  fates_.try_emplace(identity, fate);
  return take(identity);
}

std::vector<CanonicalHolds::Held> CanonicalHolds::take(const std::string& identity) {
  auto it = waiting_on_.find(identity);
  if (it == waiting_on_.end()) return {};
  std::vector<Held> released = std::move(it->second);
  waiting_on_.erase(it);
  for (const auto& page : released) {
    // Several held pages may share an identity: with a count of 2, releasing one leaves 1 and
    // keeps the entry, and releasing the other erases it.
    if (auto held = held_identities_.find(page.identity);
        held != held_identities_.end() && --held->second == 0)
      held_identities_.erase(held);
  }
  return released;
}

}  // namespace quarn::scraper
