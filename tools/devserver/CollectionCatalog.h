#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quarn::devserver {

// One listing request as the service's collection interface takes it.
struct ListingQuery {
  int page = 1;
  int page_size = 100;
  bool ascending = true;
  std::optional<std::string> created_by;  // only collections made by this user
  std::optional<std::string> infix;       // only collections whose name contains this, any case
};

// The collections the local service offers: JSON objects with name, namespace, namespace_id,
// created_by and is_frozen. Read once at start and never changed, so the request threads
// share it without a lock.
class CollectionCatalog {
 public:
  static constexpr std::size_t max_file_bytes = 4 * 1024 * 1024;
  static constexpr const char* sample_owner = "dev@quarn.local";

  // A few collections of the local user's and one of somebody else's, one of them frozen.
  static CollectionCatalog samples();
  // A JSON array of collection objects; throws DevServerError when the file is unreadable,
  // over the cap, or not such an array.
  static CollectionCatalog load(const std::filesystem::path& file);

  // {"pages": [...], "page", "page_size", "total"}: one page of the matches, sorted by name.
  nlohmann::json list(const ListingQuery& query) const;
  // The collection with this namespace_id, or null.
  const nlohmann::json* find(const std::string& namespace_id) const;
  std::size_t size() const { return collections_.size(); }

 private:
  explicit CollectionCatalog(nlohmann::json collections) : collections_(std::move(collections)) {}

  nlohmann::json collections_;
};

}  // namespace quarn::devserver
