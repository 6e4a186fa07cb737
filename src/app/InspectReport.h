#pragma once

#include <string>

#include "app/PageInspection.h"

namespace quarn::app {

// Renders an inspection for a person (text) or for a script (one JSON object).
class InspectReport {
 public:
  explicit InspectReport(const PageInspection& inspection) : inspection_(inspection) {}

  // One JSON object, followed by a line break.
  std::string json() const;
  std::string text() const;

  // "internal", "external" or "dropped".
  static const char* verdict_name(scraper::AnchorVerdict::Kind kind);

 private:
  const PageInspection& inspection_;
};

}  // namespace quarn::app
