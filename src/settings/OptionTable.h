#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/CrawlOptions.h"
#include "settings/JobSettings.h"

namespace quarn::settings {

// What a crawl option's value is, and so how each place that names it reads, writes and shows
// it.
enum class OptionKind {
  Switch,         // on or off; the flag takes no value and turns it on
  Milliseconds,   // a whole number of milliseconds from the row's low to its high
  ResourceTypes,  // a list of CrawlOptions::blockable_resource_types()
};

// Where a row's value lives in a job: a crawl option, or a field of the job itself
// (keep_workers, which the crawl reads from the job). Exactly one is set.
template <typename T>
struct OptionField {
  std::optional<T> CrawlOptions::*option = nullptr;
  std::optional<T> JobSettings::*job_field = nullptr;

  // The value in `job`, to read or (for a JobSettings that is not const) to set.
  template <typename Job>
  auto& of(Job& job) const {
    return option ? job.options.*option : job.*job_field;
  }
};

// One crawl option as every place that names it knows it: the config.json reader and writer,
// the crawl flags and their usage text, and the report's settings. An absent value is not
// carried by a job, so the defaults file decides it.
struct OptionRow {
  const char* key;         // in config.json and in a job's JSON
  const char* flag;        // of `quarn-indexer crawl`
  const char* value_name;  // what the flag takes ("MS"), nullptr for a switch
  OptionKind kind;
  int low = 0;  // the range of a Milliseconds option, both included
  int high = 0;
  const char* default_text;         // what the crawl does without it, for people: "off"
  const char* help;                 // the usage text's paragraph
  const char* label;                // the row of the report's settings
  OptionField<bool> on_off{};       // a Switch's value
  OptionField<int> milliseconds{};  // a Milliseconds option's value
  OptionField<std::vector<std::string>> resource_types{};  // a ResourceTypes option's value
};

// Every crawl option, in the order the usage text and the report show them. A new option is a
// field of CrawlOptions, one row here, and its use in the crawl.
std::span<const OptionRow> option_table();

// The row whose flag is `flag` ("--robots"), or nullptr.
const OptionRow* option_with_flag(std::string_view flag);

// The flag as the usage text heads its paragraph: "--idle-wait MS".
std::string option_synopsis(const OptionRow& row);

// The help with what a number may be: "time-out of each navigation, 1000 to 600000
// (default 60000)".
std::string option_description(const OptionRow& row);

}  // namespace quarn::settings
