/*
 * Holds the collections the local service offers and answers listings and lookups from them. The
 * data comes from samples or from a size-capped JSON file that load checks for its outer shape
 * only; members are read leniently later, through text_member. list filters, sorts and cuts out
 * one page, and find looks up a single entry.
 */
#include "devserver/CollectionCatalog.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "devserver/DevServerError.h"
#include "text/AsciiCase.h"

namespace quarn::devserver {

namespace {

// A missing member or one that is not a string reads as empty text, so entries with odd members do
// not make a listing or a lookup throw.
std::string text_member(const nlohmann::json& collection, const char* name) {
  auto member = collection.find(name);
  return member != collection.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

CollectionCatalog CollectionCatalog::samples() {
  auto entry = [](const char* name, const char* space, const char* id, const char* owner,
                  bool frozen) {
    return nlohmann::json{{"name", name},
                          {"namespace", space},
                          {"namespace_id", id},
                          {"created_by", owner},
                          {"is_frozen", frozen}};
  };
  return CollectionCatalog(nlohmann::json::array({
      entry("Engineering Handbook", "eng-handbook", "ns-eng-001", sample_owner, false),
      entry("Product Documentation", "product-docs", "ns-prod-002", sample_owner, false),
      entry("Archive 2019", "archive-2019", "ns-arch-003", sample_owner, true),
      entry("Shared Research", "research", "ns-res-004", "someone.else@quarn.local", false),
  }));
}

CollectionCatalog CollectionCatalog::load(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) throw DevServerError("cannot read the collections file " + file.string());
  std::string text;
  char buffer[65536];
  // The last read usually comes up short and fails although it delivered bytes. A file of 100000
  // bytes gives 65536, then a failed read with 34464, which gcount still lets through.
  while (input.read(buffer, sizeof(buffer)) || input.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(input.gcount()));
    // Checked after every chunk, so an oversized file is given up at most one buffer past the cap;
    // a file of exactly the cap passes.
    if (text.size() > max_file_bytes)
      throw DevServerError("the collections file is larger than " + std::to_string(max_file_bytes) +
                           " bytes");
  }
  // With exceptions switched off, bad JSON comes back as a discarded value, which the next test
  // turns into this program's own error.
  nlohmann::json collections = nlohmann::json::parse(text, nullptr, false);
  if (collections.is_discarded() || !collections.is_array())
    throw DevServerError("the collections file is not a JSON array");
  for (const auto& collection : collections) {
    if (!collection.is_object())
      throw DevServerError("every entry of the collections file must be a JSON object");
  }
  return CollectionCatalog(std::move(collections));
}

nlohmann::json CollectionCatalog::list(const ListingQuery& query) const {
  // Pointers avoid copying entries that are not on the requested page; they stay valid because the
  // catalog does not change.
  std::vector<const nlohmann::json*> matches;
  const std::string infix = query.infix ? text::ascii_lower(*query.infix) : "";
  for (const auto& collection : collections_) {
    if (query.created_by && text_member(collection, "created_by") != *query.created_by) continue;
    if (query.infix &&
        text::ascii_lower(text_member(collection, "name")).find(infix) == std::string::npos)
      continue;
    matches.push_back(&collection);
  }
  // Equal names keep their catalog order in both directions, because descending swaps the
  // comparison instead of reversing the result. Names compare by bytes, so "Zoo" sorts before
  // "apple".
  std::stable_sort(matches.begin(), matches.end(), [&](const auto* a, const auto* b) {
    auto left = text_member(*a, "name");
    auto right = text_member(*b, "name");
    return query.ascending ? left < right : right < left;
  });
  nlohmann::json pages = nlohmann::json::array();
  // Needs a page of at least 1. Page 3 with a size of 2 starts at index 4; a page past the end
  // yields an empty list with the total still filled in.
  const std::size_t first = static_cast<std::size_t>(query.page - 1) * query.page_size;
  for (std::size_t i = first; i < matches.size() && i < first + query.page_size; ++i)
    pages.push_back(*matches[i]);
  return {{"pages", std::move(pages)},
          {"page", query.page},
          {"page_size", query.page_size},
          {"total", matches.size()}};
}

// The first entry wins when an id occurs twice. The pointer refers into the catalog and lasts only
// as long as it does.
const nlohmann::json* CollectionCatalog::find(const std::string& namespace_id) const {
  for (const auto& collection : collections_) {
    if (text_member(collection, "namespace_id") == namespace_id) return &collection;
  }
  return nullptr;
}

}  // namespace quarn::devserver
