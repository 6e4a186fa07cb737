/*
 * Applies storage changes to per-area maps while keeping a byte total per origin, then folds the
 * result into a saved state. The areas of one origin share one budget, so a change to the items
 * must move that total by the same key and value sizes. Merging leaves the record itself
 * untouched.
 */
#include "browser/StorageRecord.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "log/ConsoleLog.h"

namespace quarn::browser {

StorageRecord::StorageRecord(size_t max_origin_bytes, Warn warn)
    : max_origin_bytes_(max_origin_bytes), warn_(std::move(warn)) {
  if (!warn_) warn_ = [](const std::string& message) { log::scraper_log.warning(message); };
}

StorageRecord::Area& StorageRecord::area(const std::string& area_key, const std::string& origin) {
  // Creates the area on first use, even for a removal or a refused item, so its origin then counts
  // as recorded when merging.
  Area& found = areas_[area_key];
  found.origin = origin;
  return found;
}

void StorageRecord::over_cap(const std::string& origin, Budget& budget) {
  if (budget.warned) return;
  budget.warned = true;
  warn_("Local storage of " + origin + " passed " + std::to_string(max_origin_bytes_) +
        " bytes during the sign-in; items beyond that are not kept");
}

void StorageRecord::set_item(const std::string& area_key, const std::string& origin,
                             std::string key, std::string value) {
  Area& into = area(area_key, origin);
  Budget& budget = budgets_[origin];
  auto found = into.items.find(key);
  // Replacing a 3-byte value under a 1-byte key with a 5-byte one turns 4 bytes into 6. The
  // subtraction below cannot wrap, because the old item's bytes are already in the total.
  const size_t before = found == into.items.end() ? 0 : key.size() + found->second.value.size();
  const size_t after = key.size() + value.size();
  if (budget.bytes - before + after > max_origin_bytes_) {
    if (found != into.items.end()) {
      budget.bytes -= before;
      into.items.erase(found);
    }
    over_cap(origin, budget);
    return;
  }
  budget.bytes = budget.bytes - before + after;
  if (found != into.items.end()) {
    found->second.value = std::move(value);
  } else {
    // Only a new key takes a number: an update keeps its place, while a key removed and stored
    // again goes last.
    into.items.emplace(std::move(key), Item{std::move(value), next_order_++});
  }
}

void StorageRecord::remove_item(const std::string& area_key, const std::string& origin,
                                const std::string& key) {
  Area& from = area(area_key, origin);
  auto found = from.items.find(key);
  if (found == from.items.end()) return;
  budgets_[origin].bytes -= key.size() + found->second.value.size();
  from.items.erase(found);
}

void StorageRecord::clear(const std::string& area_key, const std::string& origin) {
  Area& emptied = area(area_key, origin);
  Budget& budget = budgets_[origin];
  // Subtracted item by item rather than zeroed, since the budget also covers the origin's other
  // areas.
  for (const auto& [key, item] : emptied.items) budget.bytes -= key.size() + item.value.size();
  emptied.items.clear();
}

std::set<std::string> StorageRecord::origins() const {
  std::set<std::string> origins;
  for (const auto& [key, area] : areas_) origins.insert(area.origin);
  return origins;
}

StorageState StorageRecord::merged_into(StorageState state) const {
  std::map<std::string, StorageState::Origin> recorded;
  std::unordered_map<std::string, std::unordered_set<std::string>> keys_of;
  // The first pass takes each origin's own area, the second the framed ones.
  for (bool own : {true, false}) {
    for (const auto& [area_key, area] : areas_) {
      if ((area_key == area.origin + "/") != own) continue;
      auto& entry = recorded[area.origin];
      entry.origin = area.origin;
      std::vector<const std::pair<const std::string, Item>*> items;
      items.reserve(area.items.size());
      for (const auto& item : area.items) items.push_back(&item);
      std::sort(items.begin(), items.end(),
                [](const auto* a, const auto* b) { return a->second.order < b->second.order; });
      auto& known = keys_of[area.origin];
      for (const auto* item : items) {
        // keys_of is shared by all areas of the origin, so the first area to bring a key decides
        // its value.
        if (known.insert(item->first).second)
          entry.local_storage.emplace_back(item->first, item->second.value);
      }
    }
  }
  // Must come before the appends below, or they would be erased too. An origin recorded but now
  // empty loses its old entry here and gets none back.
  std::erase_if(state.origins, [&recorded](const StorageState::Origin& origin) {
    return recorded.count(origin.origin) > 0;
  });
  for (auto& [origin, entry] : recorded) {
    // An origin whose storage was emptied has nothing to seed.
    if (!entry.local_storage.empty()) state.origins.push_back(std::move(entry));
  }
  return state;
}

}  // namespace quarn::browser
