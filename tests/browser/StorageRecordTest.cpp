#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "browser/StorageRecord.h"

using quarn::browser::StorageRecord;
using quarn::browser::StorageState;
using Items = std::vector<std::pair<std::string, std::string>>;

namespace {

const std::string kSite = "http://127.0.0.1:8000";
const std::string kOwn = kSite + "/";
const std::string kFramed = kSite + "/^0http://localhost:9000";

Items items_of(const StorageState& state, const std::string& origin) {
  for (const auto& entry : state.origins)
    if (entry.origin == origin) return entry.local_storage;
  return {};
}

}  // namespace

TEST(StorageRecord, keeps_the_latest_value_of_each_key_in_the_order_keys_were_first_stored) {
  StorageRecord record;
  record.set_item(kOwn, kSite, "token", "old");
  record.set_item(kOwn, kSite, "theme", "dark");
  record.set_item(kOwn, kSite, "token", "new");
  record.set_item(kOwn, kSite, "gone", "x");
  record.remove_item(kOwn, kSite, "gone");
  record.remove_item(kOwn, kSite, "never-stored");
  // What the origin stored while framed adds only the keys its own area lacks.
  record.set_item(kFramed, kSite, "token", "framed");
  record.set_item(kFramed, kSite, "widget", "ready");
  // Emptied: nothing to seed, and the capture's entry for it goes too.
  record.set_item("http://localhost:1/", "http://localhost:1", "a", "1");
  record.clear("http://localhost:1/", "http://localhost:1");

  StorageState captured;
  captured.origins.push_back({kSite, {{"token", "captured"}}});
  captured.origins.push_back({"http://localhost:1", {{"a", "captured"}}});
  captured.origins.push_back({"http://localhost:2", {{"b", "2"}}});
  StorageState merged = record.merged_into(captured);

  EXPECT_EQ(items_of(merged, kSite),
            (Items{{"token", "new"}, {"theme", "dark"}, {"widget", "ready"}}));
  EXPECT_EQ(items_of(merged, "http://localhost:2"), (Items{{"b", "2"}}));
  ASSERT_EQ(merged.origins.size(), 2u);
  EXPECT_EQ(record.origins(), (std::set<std::string>{kSite, "http://localhost:1"}));
}

TEST(StorageRecord, many_keys_are_kept_each_once) {
  StorageRecord record;
  const int count = 200000;
  for (int i = 0; i < count; ++i) record.set_item(kOwn, kSite, "k" + std::to_string(i), "v");
  for (int i = 0; i < count; i += 2) record.set_item(kOwn, kSite, "k" + std::to_string(i), "w");
  Items items = items_of(record.merged_into({}), kSite);
  ASSERT_EQ(items.size(), static_cast<size_t>(count));
  EXPECT_EQ(items.front(), (Items::value_type{"k0", "w"}));
  EXPECT_EQ(items.back(), (Items::value_type{"k199999", "v"}));
}

TEST(StorageRecord, an_origin_keeps_what_fits_its_cap_and_warns_once) {
  std::vector<std::string> warnings;
  // Room for 20 bytes of key and value text per origin, own and framed areas together.
  StorageRecord record(20, [&warnings](const std::string& line) { warnings.push_back(line); });
  record.set_item(kOwn, kSite, "a", "123456789");    // 10 bytes
  record.set_item(kFramed, kSite, "b", "12345678");  // 9: 19 in all
  record.set_item(kOwn, kSite, "c", "12");           // 22: not kept
  record.set_item(kOwn, kSite, "a",
                  "12345678901");          // 21 in place of the old: not kept, nor the old
  record.set_item(kOwn, kSite, "d", "1");  // 11 once "a" went: kept
  record.set_item("http://other/", "http://other", "e", "1234567890123456789");  // its own room
  record.remove_item(kFramed, kSite, "b");
  record.set_item(kOwn, kSite, "f", "12345678");  // room freed by the removal

  StorageState merged = record.merged_into({});
  EXPECT_EQ(items_of(merged, kSite), (Items{{"d", "1"}, {"f", "12345678"}}));
  EXPECT_EQ(items_of(merged, "http://other"), (Items{{"e", "1234567890123456789"}}));
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "Local storage of " + kSite +
                          " passed 20 bytes during the sign-in; items beyond that are not kept"});
}
