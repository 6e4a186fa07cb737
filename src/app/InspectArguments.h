#pragma once

#include <set>
#include <string>
#include <vector>

#include "job/TargetScreening.h"

namespace quarn::app {

enum class ReportFormat { Text, Json };

// The command line of `quarn-indexer inspect`, read but not yet checked against the network.
struct InspectArguments {
  std::string url;                          // trimmed, as typed
  std::vector<std::string> selector_lines;  // "area: selector, selector", in the order given
  std::vector<std::string> exclude_patterns;
  std::set<std::string> exclude_domains;  // lower case
  bool cross_domain = false;
  bool robots = false;  // show what robots.txt and the page's own directives say
  job::AddressPolicy address_policy = job::AddressPolicy::PublicOnly;
  ReportFormat format = ReportFormat::Text;
  bool help = false;

  // `args` are the words after "inspect". Options take their value as the next word or after
  // '='; "--" ends the options. Raises UsageError for an unknown option, a missing value, or
  // anything but exactly one URL (unless --help is given).
  static InspectArguments parse(const std::vector<std::string>& args);
};

}  // namespace quarn::app
