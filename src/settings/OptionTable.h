#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/CrawlConfig.h"
#include "settings/CrawlOptions.h"
#include "settings/JobSettings.h"

namespace quarn::settings {

// What a crawl option's value is, and so how each place that names it reads, writes and shows
// it.
enum class OptionKind {
  Switch,         // on or off; the flag takes no value and turns it on
  Milliseconds,   // a whole number of milliseconds from the row's low to its high
  ResourceTypes,  // a list of CrawlOptions::blockable_resource_types()
  Choice,         // one word of the row's choices; the first is the default
};

// One crawl option as every place that names it knows it: the config.json reader and writer,
// the crawl flags and their usage text, the resolution of a crawl's configuration and the
// report's settings. Its value lives twice: as a job asks for it (in CrawlOptions, absent when
// the job leaves it to the defaults file) and as the crawl runs with it (in CrawlConfig, whose
// default is the option's default). Exactly one pair of member pointers is set, the kind's.
struct OptionRow {
  const char* key;         // in config.json and in a job's JSON
  const char* flag;        // of `quarn-indexer crawl`
  const char* value_name;  // what the flag takes ("MS"), nullptr for a switch
  OptionKind kind;
  int low = 0;  // the range of a Milliseconds option, both included
  int high = 0;
  // The words a Choice option takes, the default first; nullptr-terminated.
  const char* const* choices = nullptr;
  const char* help;   // the usage text's paragraph
  const char* label;  // the row of the report's settings

  // A Switch.
  std::optional<bool> CrawlOptions::*asked_switch = nullptr;
  bool CrawlConfig::*run_switch = nullptr;
  // A Milliseconds option: a duration, or a limit that is off unless asked for.
  std::optional<int> CrawlOptions::*asked_milliseconds = nullptr;
  std::chrono::milliseconds CrawlConfig::*run_duration = nullptr;
  std::optional<std::chrono::milliseconds> CrawlConfig::*run_limit = nullptr;
  // A ResourceTypes option.
  std::optional<std::vector<std::string>> CrawlOptions::*asked_types = nullptr;
  std::vector<std::string> CrawlConfig::*run_types = nullptr;
  // A Choice option.
  std::optional<std::string> CrawlOptions::*asked_choice = nullptr;
  std::string CrawlConfig::*run_choice = nullptr;
};

// Every crawl option, in the order the usage text and the report show them. A new option is a
// field of CrawlOptions and of CrawlConfig, one row here, and its use in the crawl.
std::span<const OptionRow> option_table();

// The row whose flag is `flag` ("--robots"), or nullptr.
const OptionRow* option_with_flag(std::string_view flag);

// The flag as the usage text heads its paragraph: "--idle-wait MS".
std::string option_synopsis(const OptionRow& row);

// The help with what a number may be: "time-out of each navigation, 1000 to 600000
// (default 60000)".
std::string option_description(const OptionRow& row);

// The words a Choice option takes, the default first; empty for any other kind.
std::vector<std::string> option_choices(const OptionRow& row);
// Whether `word` is one of the row's choices.
bool is_option_choice(const OptionRow& row, std::string_view word);
// "always or auto": the choices as the usage text and error messages list them.
std::string option_choices_text(const OptionRow& row);

// Sets `config`'s value of the option to what `asked` asks for; leaves it when `asked` has none.
void resolve_option(const OptionRow& row, const CrawlOptions& asked, CrawlConfig& config);

// The value `config` runs the option with, as people read it: "on", "off", "60000", "image,
// font", "none".
std::string option_value_text(const OptionRow& row, const CrawlConfig& config);

// What the crawl does without the option: its value in a default CrawlConfig, as people read it.
std::string option_default_text(const OptionRow& row);

}  // namespace quarn::settings
