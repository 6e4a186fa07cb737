/*
 * Turns the words of a crawl command into a CrawlArguments, starting from the defaults or a saved
 * job's values and overwriting what the words name. Each option is offered first to the settings
 * table, then to the options that take a value, and last to the plain flags, where an unmatched
 * name is refused. Combinations are checked once everything is read, so options may come in any
 * order and the checks see the saved job and the command line merged.
 */
#include "app/CrawlArguments.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/OptionReader.h"
#include "app/UsageError.h"
#include "settings/OptionTable.h"

namespace quarn::app {

namespace {

// The flags of the command itself, which take no value.
constexpr std::pair<std::string_view, bool CrawlArguments::*> kFlags[] = {
    {"--help", &CrawlArguments::help},
    {"--cross-domain", &CrawlArguments::cross_domain},
    {"--custom-login", &CrawlArguments::custom_login},
    {"--upload", &CrawlArguments::upload},
    {"--json", &CrawlArguments::json},
    {"--content", &CrawlArguments::content},
    {"--allow-local", &CrawlArguments::allow_local},
    {"--state-reset", &CrawlArguments::state_reset},
};

// Options that only make sense together.
void check_combinations(const CrawlArguments& parsed) {
  if (parsed.urls.empty()) throw UsageError("no start URL given");
  if (parsed.custom_login && !parsed.auth_url && !parsed.sign_in_at_first_url)
    throw UsageError("--custom-login needs --auth-url");
  // The rule is phrased for discovery mode, which is the opposite of upload, hence the negation.
  if (job::lacks_collection(!parsed.upload, parsed.collection))
    throw UsageError("--upload needs --collection NAMESPACE_ID");
  if (!parsed.upload && (parsed.collection || parsed.collection_name))
    throw UsageError("--collection and --collection-name only go with --upload");
  if (parsed.content && !parsed.json) throw UsageError("--content only goes with --json");
  const bool has_state = parsed.state_file || parsed.job_name;
  // An unset incremental option counts as not asked for, so only an explicit true needs a state
  // here.
  if (parsed.options.incremental.value_or(false) && !has_state)
    throw UsageError("--incremental needs a crawl state: a saved job (--job) or --state FILE");
  if (parsed.state_reset && !has_state)
    throw UsageError("--state-reset needs a saved job (--job) or --state FILE");
}

// "image,media,font": every item must be a type the browser may refuse.
std::vector<std::string> resource_types(const std::string& option, const std::string& list) {
  const auto& blockable = settings::CrawlOptions::blockable_resource_types();
  std::vector<std::string> types;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    // For "image,media" the comma at 5 gives "image" and the next start is 6; then no comma is
    // found and npos takes the rest, "media". A trailing comma leaves an empty last item, which
    // goes through the same check.
    std::string type = list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!settings::CrawlOptions::is_blockable(type)) {
      std::string known;
      // Joins the names as prose: three of them read "a, b and c".
      for (size_t i = 0; i < blockable.size(); ++i)
        known += (i == 0 ? "" : i + 1 == blockable.size() ? " and " : ", ") + blockable[i];
      throw UsageError(option + " takes a list of " + known + ", not '" + type + "'");
    }
    // Order and repeats are kept as typed.
    types.push_back(type);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return types;
}

// A crawl option's flag, and its value by the option's kind.
void read_crawl_option(OptionReader& reader, const settings::OptionRow& row,
                       settings::CrawlOptions& asked) {
  // The row's kind decides which of its member pointers is followed, so a row must have the
  // pointer that belongs to its kind.
  switch (row.kind) {
    case settings::OptionKind::Switch:
      reader.flag();
      asked.*row.asked_switch = true;
      break;
    case settings::OptionKind::Milliseconds:
      asked.*row.asked_milliseconds = reader.whole_number(row.low, row.high);
      break;
    case settings::OptionKind::ResourceTypes:
      asked.*row.asked_types = resource_types(reader.name(), reader.value());
      break;
    case settings::OptionKind::Choice: {
      std::string word = reader.value();
      if (!settings::is_option_choice(row, word))
        throw UsageError(reader.name() + " takes " + settings::option_choices_text(row) +
                         ", not '" + word + "'");
      // Moved only after the check, whose message still needs the word.
      asked.*row.asked_choice = std::move(word);
      break;
    }
  }
}

// The command's options that take a value; false for any other. `listed` holds the list
// options given so far: the first of each replaces a saved job's list.
bool read_value_option(OptionReader& reader, CrawlArguments& parsed,
                       std::vector<std::string>& listed) {
  const std::string& name = reader.name();
  // Clears a list the first time its option appears and leaves it alone afterwards. With a saved
  // exclude list of "/old", "--exclude /a --exclude /b" first drops "/old", then collects "/a" and
  // "/b"; without the record in `listed`, "/b" would also wipe out "/a".
  auto list_of = [&](std::vector<std::string>& list) -> std::vector<std::string>& {
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
      listed.push_back(name);
      list.clear();
    }
    return list;
  };
  if (name == "--depth") {
    parsed.depth = reader.whole_number(job::kDepthRange.low, job::kDepthRange.high);
  } else if (name == "--limit") {
    parsed.limit = reader.whole_number(job::kPageLimitRange.low, job::kPageLimitRange.high);
  } else if (name == "--workers") {
    parsed.workers = reader.whole_number(job::kWorkersRange.low, job::kWorkersRange.high);
  } else if (name == "--exclude") {
    list_of(parsed.exclude_patterns).push_back(reader.value());
  } else if (name == "--selector") {
    list_of(parsed.selector_lines).push_back(reader.value());
  } else if (name == "--auth-url") {
    parsed.auth_url = reader.value();
    // A page given here must win over a saved job's sign-in at its first URL; with the switch left
    // on, form_of would still choose the first start URL.
    parsed.sign_in_at_first_url = false;
  } else if (name == "--collection") {
    parsed.collection = reader.value();
  } else if (name == "--collection-name") {
    parsed.collection_name = reader.value();
  } else if (name == "--report") {
    parsed.report = reader.value();
  } else if (name == "--state") {
    parsed.state_file = reader.value();
  } else {
    // Nothing has been taken from the reader at this point, so read_flag can still handle the same
    // option.
    return false;
  }
  return true;
}

// Any other option is read as a flag: one given a value is refused for that before it is
// refused as unknown.
void read_flag(OptionReader& reader, CrawlArguments& parsed) {
  reader.flag();
  for (const auto& [name, field] : kFlags) {
    if (reader.name() == name) {
      // Flags only switch things on: one that a saved job has set cannot be turned off from the
      // command line.
      parsed.*field = true;
      return;
    }
  }
  reader.unknown();
}

}  // namespace

CrawlArguments CrawlArguments::parse(const std::vector<std::string>& args) {
  return parse(args, CrawlArguments{});
}

CrawlArguments CrawlArguments::parse(const std::vector<std::string>& args, CrawlArguments base) {
  CrawlArguments parsed = std::move(base);
  std::vector<std::string> listed;
  OptionReader reader(args);
  while (reader.next()) {
    if (const auto* option = settings::option_with_flag(reader.name())) {
      read_crawl_option(reader, *option, parsed.options);
    } else if (!read_value_option(reader, parsed, listed)) {
      read_flag(reader, parsed);
    }
  }
  // Operands replace the saved start URLs as a whole rather than adding to them; with no operands
  // the saved ones stay.
  if (!reader.operands().empty()) parsed.urls = reader.operands();
  // Skipped for help, so that "--help" alone is not refused for lacking a start URL.
  if (!parsed.help) check_combinations(parsed);
  return parsed;
}

}  // namespace quarn::app
