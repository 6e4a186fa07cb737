#pragma once

#include <string>

namespace quarn::portal {

// One collection the user can upload to: the picker shows "{name} ({owner})" and a job
// uploads to its namespace_id.
struct CollectionEntry {
  std::string name;
  std::string namespace_id;
  std::string owner;

  bool operator==(const CollectionEntry&) const = default;
};

}  // namespace quarn::portal
