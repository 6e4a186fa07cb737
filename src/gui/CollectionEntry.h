#pragma once

#include <QMetaType>
#include <string>

#include "portal/CollectionEntry.h"

namespace quarn::gui {

// One collection the user may upload to, as the portal lists it.
using CollectionEntry = portal::CollectionEntry;

// How the picker shows a collection: "{name} ({owner})".
inline std::string display_text(const CollectionEntry& entry) {
  return entry.name + " (" + entry.owner + ")";
}

}  // namespace quarn::gui

// The collection picker keeps each choice's entry as its item data.
Q_DECLARE_METATYPE(quarn::portal::CollectionEntry)
