#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/HostNetwork.h"
#include "app/TargetScreening.h"
#include "gui/CollectionEntry.h"
#include "scraper/CrawlSession.h"

namespace quarn::gui {

// What Start reads from the window, as the window holds it.
struct JobForm {
  std::string url_text;
  std::string exclude_text;
  std::string content_selector_text;
  int depth = 1;
  int page_limit = 5;
  bool custom_login = false;
  bool discovery_mode = true;
  bool allow_cross_domain = false;
  std::optional<std::string> token;
  std::optional<CollectionEntry> collection;
};

// Turns the window's fields into one job's settings: parses the three text fields, screens
// every start URL, and writes what it found in the order it found it (selector warnings,
// screening errors, then the authentication URL and the settings). Blocks on name resolution.
// Holds no state between calls.
class JobAssembly {
 public:
  using LineLog = std::function<void(const std::string&)>;

  static constexpr int kPageWorkers = 4;

  explicit JobAssembly(app::HostNetwork network = app::HostNetwork::system(),
                       app::AddressPolicy policy = app::AddressPolicy::PublicOnly);

  // The job's settings with all 13 keys, or absent when no start URL passed screening (then
  // nothing but the warnings and error lines has been written).
  std::optional<scraper::JobSettings> assemble(const JobForm& form, const LineLog& log) const;

  // The lines that tell the user which settings a job runs with.
  static std::vector<std::string> settings_lines(const scraper::JobSettings& settings);

  // The trimmed, non-blank lines of a text field, in order.
  static std::vector<std::string> field_lines(std::string_view text);

 private:
  app::HostNetwork network_;
  app::AddressPolicy policy_;
};

}  // namespace quarn::gui
