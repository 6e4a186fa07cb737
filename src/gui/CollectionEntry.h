#pragma once

#include <string>

namespace quarn::gui {

// One collection the user may upload to, as the picker offers it: shown as "{name} ({owner})",
// uploaded to by its namespace_id.
struct CollectionEntry {
  std::string name;
  std::string namespace_id;
  std::string owner;

  std::string display_text() const { return name + " (" + owner + ")"; }
};

}  // namespace quarn::gui
