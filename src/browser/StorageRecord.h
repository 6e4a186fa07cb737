#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "browser/StorageState.h"

namespace quarn::browser {

// The local storage a sign-in's pages were seen to store, area by area: an origin's own
// (area key "origin/"), or what it stored while framed by another site ("origin/^0site").
// Items are found by key, never by a search, so that a page storing many keys costs each
// event the same; and each origin keeps at most `max_origin_bytes` of key and value text
// (what a browser allows an origin), so that a page cannot grow the record without bound.
// Belongs to the loop of its recorder.
class StorageRecord {
 public:
  static constexpr size_t kMaxOriginBytes = 10 * 1024 * 1024;
  // Told once per origin that passed its cap.
  using Warn = std::function<void(const std::string& message)>;

  explicit StorageRecord(size_t max_origin_bytes = kMaxOriginBytes, Warn warn = {});

  // An item added or changed. One that would take its origin past the cap is not kept, and
  // the key's earlier value goes too: an old value must not pass for the latest.
  void set_item(const std::string& area_key, const std::string& origin, std::string key,
                std::string value);
  void remove_item(const std::string& area_key, const std::string& origin, const std::string& key);
  // Emptied (a page cleared it, or it is read again whole).
  void clear(const std::string& area_key, const std::string& origin);

  // Every origin with an area, emptied ones included.
  std::set<std::string> origins() const;

  // `state` with the recorded origins: what was recorded is the latest an origin stored, so it
  // replaces that origin's entry; origins never recorded keep theirs. An origin's own area
  // comes first, in the order its keys were first stored; what it stored while framed adds
  // only the keys its own area lacks.
  StorageState merged_into(StorageState state) const;

 private:
  struct Item {
    std::string value;
    uint64_t order;  // when its key was first stored, for a stable order
  };
  struct Area {
    std::string origin;
    std::unordered_map<std::string, Item> items;
  };
  struct Budget {
    size_t bytes = 0;
    bool warned = false;
  };

  Area& area(const std::string& area_key, const std::string& origin);
  void over_cap(const std::string& origin, Budget& budget);

  size_t max_origin_bytes_;
  Warn warn_;
  std::map<std::string, Area> areas_;                // by area key; few, and in a stable order
  std::unordered_map<std::string, Budget> budgets_;  // by origin
  uint64_t next_order_ = 0;
};

}  // namespace quarn::browser
