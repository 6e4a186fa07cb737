#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job/JobRules.h"
#include "settings/JobSettings.h"

namespace quarn::app {

// The options of `quarn-indexer crawl`, checked for range and consistency. Raises UsageError.
struct CrawlArguments {
  std::vector<std::string> urls;
  int depth = job::kDefaultDepth;
  int limit = job::kDefaultPageLimit;
  int workers = job::kDefaultWorkers;
  // Only what was asked for is set: the defaults file decides the rest, as for the window.
  settings::CrawlOptions options;
  std::vector<std::string> exclude_patterns;
  std::vector<std::string> selector_lines;
  bool cross_domain = false;
  std::optional<std::string> auth_url;
  // A job saved in the window signs in at its first start URL, as the window's Start does.
  bool sign_in_at_first_url = false;
  bool custom_login = false;
  bool upload = false;
  std::optional<std::string> collection;       // the target collection's namespace_id
  std::optional<std::string> collection_name;  // its display name
  bool json = false;
  bool content = false;               // the page's whole HTML in each JSON record
  std::optional<std::string> report;  // where the job's HTML report goes; JSON beside it
  bool allow_local = false;
  // The saved job run (--job): its crawl state is the job's own unless --state names another.
  std::optional<std::string> job_name;
  std::optional<std::string> state_file;  // --state FILE
  bool state_reset = false;               // start the crawl state over
  bool help = false;

  // `base` holds what a saved job asks (--job); the options given override it: operands replace
  // its start URLs, and the first --exclude or --selector its list.
  static CrawlArguments parse(const std::vector<std::string>& args);
  static CrawlArguments parse(const std::vector<std::string>& args, CrawlArguments base);
};

}  // namespace quarn::app
