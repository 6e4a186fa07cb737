/*
 * Holds one row per crawl option and the functions that read those rows. A row ties the option's
 * JSON key, command-line flag and help text to the member of CrawlOptions that holds what was
 * asked and the member of CrawlConfig that holds what the crawl runs with. Its kind selects which
 * member pointers are set, and a compile-time check enforces this, so the functions can switch on
 * the kind and follow the pointers without testing them. Defaults are not repeated in the rows:
 * the texts take them from a fresh CrawlConfig.
 */
#include "settings/OptionTable.h"

#include <algorithm>

namespace quarn::settings {

namespace {

// The first of each list is the option's default.
constexpr const char* kRenderChoices[] = {"always", "auto", nullptr};

// The order here is the order in which the options are written to a job's JSON and resolved.
// Pointers a row does not name must stay null, since well_formed tests the other kinds' pointers
// as well as its own.
constexpr OptionRow kRows[] = {
    {.key = "keep_workers",
     .flag = "--keep-workers",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .help = "a worker that runs out of URLs waits for the links of the pages still loading "
             "instead of ending; use it to crawl from one or a few start URLs, which otherwise "
             "load one page at a time",
     .label = "Keep page workers",
     .asked_switch = &CrawlOptions::keep_workers,
     .run_switch = &CrawlConfig::keep_workers},
    {.key = "exact_page_limit",
     .flag = "--exact-limit",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .help = "a URL already queued is not queued again, so the limit counts distinct pages "
             "rather than every URL queued",
     .label = "Exact page limit",
     .asked_switch = &CrawlOptions::exact_page_limit,
     .run_switch = &CrawlConfig::exact_page_limit},
    {.key = "follow_canonical",
     .flag = "--canonical",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .help = "a page whose canonical link names another page of its host is not recorded; that "
             "page is queued instead",
     .label = "Follow canonical links",
     .asked_switch = &CrawlOptions::follow_canonical,
     .run_switch = &CrawlConfig::follow_canonical},
    {.key = "skip_duplicate_content",
     .flag = "--skip-duplicates",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .help = "a page with the same HTML as one recorded before is not recorded again",
     .label = "Skip duplicate content",
     .asked_switch = &CrawlOptions::skip_duplicate_content,
     .run_switch = &CrawlConfig::skip_duplicate_content},
    {.key = "respect_robots",
     .flag = "--robots",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .help = "obey each site's robots.txt (and its Crawl-delay), robots meta tags, X-Robots-Tag "
             "headers and rel=\"nofollow\"",
     .label = "Respect robots rules",
     .asked_switch = &CrawlOptions::respect_robots,
     .run_switch = &CrawlConfig::respect_robots},
    {.key = "use_sitemaps",
     .flag = "--sitemaps",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .help = "also queue the pages each start URL's site lists in its sitemaps",
     .label = "Use sitemaps",
     .asked_switch = &CrawlOptions::use_sitemaps,
     .run_switch = &CrawlConfig::use_sitemaps},
    {.key = "incremental",
     .flag = "--incremental",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .help = "ask the server whether each page the job's crawl state knows has changed "
             "(If-None-Match, If-Modified-Since); an unchanged page is not loaded or uploaded "
             "again, its links are followed as last time; the crawl's last lines count new, "
             "changed, unchanged and gone pages",
     .label = "Incremental (only what changed)",
     .asked_switch = &CrawlOptions::incremental,
     .run_switch = &CrawlConfig::incremental},
    {.key = "page_timeout",
     .flag = "--page-timeout",
     .value_name = "MS",
     .kind = OptionKind::Milliseconds,
     .low = CrawlOptions::kMinPageTimeoutMs,
     .high = CrawlOptions::kMaxPageTimeoutMs,
     .help = "time-out of each navigation",
     .label = "Page time-out (ms)",
     .asked_milliseconds = &CrawlOptions::page_timeout,
     .run_duration = &CrawlConfig::page_timeout},
    {.key = "idle_wait_ms",
     .flag = "--idle-wait",
     .value_name = "MS",
     .kind = OptionKind::Milliseconds,
     .low = 0,
     .high = CrawlOptions::kMaxIdleWaitMs,
     .help = "take a page that has loaded but whose network never goes quiet as it stands MS "
             "after its load event",
     .label = "Idle wait (ms)",
     .asked_milliseconds = &CrawlOptions::idle_wait_ms,
     .run_limit = &CrawlConfig::idle_wait},
    {.key = "block_resources",
     .flag = "--block",
     .value_name = "TYPES",
     .kind = OptionKind::ResourceTypes,
     .help = "the browser refuses these resource types (a list of image, media, font, "
             "stylesheet); the page's HTML is the same, nothing waits for them",
     .label = "Blocked resource types",
     .asked_types = &CrawlOptions::block_resources,
     .run_types = &CrawlConfig::block_resources},
    {.key = "render",
     .flag = "--render",
     .value_name = "WAY",
     .kind = OptionKind::Choice,
     .choices = kRenderChoices,
     .help = "how pages are taken: always (in the browser), or auto: the first pages of each "
             "host are taken both in the browser and with a plain request, and once 5 agree on "
             "their links and text the host's pages are fetched without the browser (every "
             "20th still checked both ways; a page that differs puts its host back in the "
             "browser)",
     .label = "Render pages",
     .asked_choice = &CrawlOptions::render,
     .run_choice = &CrawlConfig::render},
    {.key = "full_browser",
     .flag = "--full-browser",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .help = "crawl in the full Chromium browser even where Chromium's headless shell is "
             "installed; the shell is the same engine without the browser's window layer and "
             "takes a fraction of the time per page, but a few sites tell the two apart",
     .label = "Full browser (not the headless shell)",
     .asked_switch = &CrawlOptions::full_browser,
     .run_switch = &CrawlConfig::full_browser},
};

// Counts up to the closing nullptr, so a list without one would be read past its end. A null list,
// as in rows of the other kinds, counts 0; kRenderChoices counts 2.
constexpr std::size_t choice_count(const char* const* choices) {
  std::size_t count = 0;
  while (choices && choices[count]) ++count;
  return count;
}

// A row reaches exactly the values of its kind, and a flag takes a value unless it is a switch.
constexpr bool well_formed(const OptionRow& row) {
  // Set and unset are separate tests because a half-filled pair is neither: a row with
  // asked_switch but no run_switch fails under every kind.
  const bool switch_set = row.asked_switch && row.run_switch;
  const bool switch_unset = !row.asked_switch && !row.run_switch;
  // The != between the two tests works as an exclusive or: the row must name either run_duration
  // or run_limit, not both and not neither.
  const bool milliseconds_set =
      row.asked_milliseconds && (row.run_duration != nullptr) != (row.run_limit != nullptr);
  const bool milliseconds_unset = !row.asked_milliseconds && !row.run_duration && !row.run_limit;
  const bool types_set = row.asked_types && row.run_types;
  const bool types_unset = !row.asked_types && !row.run_types;
  // A choice needs at least two words, otherwise there would be nothing to choose.
  const bool choice_set = row.asked_choice && row.run_choice && choice_count(row.choices) >= 2;
  const bool choice_unset = !row.asked_choice && !row.run_choice && !row.choices;
  switch (row.kind) {
    case OptionKind::Switch:
      return switch_set && milliseconds_unset && types_unset && choice_unset && !row.value_name;
    case OptionKind::Milliseconds:
      return milliseconds_set && switch_unset && types_unset && choice_unset && row.value_name &&
             row.low <= row.high;
    case OptionKind::ResourceTypes:
      return types_set && switch_unset && milliseconds_unset && choice_unset && row.value_name;
    case OptionKind::Choice:
      return choice_set && switch_unset && milliseconds_unset && types_unset && row.value_name;
  }
  return false;
}

// A badly filled row stops the build, so the functions below never meet one from this table.
static_assert(std::ranges::all_of(kRows, well_formed));

}  // namespace

// The rows live as long as the program, so the span and pointers to its rows stay valid.
std::span<const OptionRow> option_table() {
  return kRows;
}

// The flag is compared whole, dashes included: "--robots" finds its row, while "robots" gives
// nullptr.
const OptionRow* option_with_flag(std::string_view flag) {
  for (const OptionRow& row : kRows)
    if (flag == row.flag) return &row;
  return nullptr;
}

// Gives "--page-timeout MS" for an option with a value and just "--robots" for a switch.
std::string option_synopsis(const OptionRow& row) {
  std::string synopsis = row.flag;
  if (row.value_name) synopsis += std::string(" ") + row.value_name;
  return synopsis;
}

// Empty for a row that is not a choice, because choice_count takes a null list as 0.
std::vector<std::string> option_choices(const OptionRow& row) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < choice_count(row.choices); ++i) words.emplace_back(row.choices[i]);
  return words;
}

// The comparison is exact and minds case, so "Auto" is not a choice where "auto" is. A row without
// choices accepts no word.
bool is_option_choice(const OptionRow& row, std::string_view word) {
  for (std::size_t i = 0; i < choice_count(row.choices); ++i)
    if (word == row.choices[i]) return true;
  return false;
}

std::string option_choices_text(const OptionRow& row) {
  const std::size_t count = choice_count(row.choices);
  std::string text;
  // The separator goes before each word: none before the first, " or " before the last, a comma
  // between others. Two words give "always or auto"; three words a, b, c would give "a, b or c".
  for (std::size_t i = 0; i < count; ++i)
    text += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + row.choices[i];
  return text;
}

// Only numbers and choices get an ending. For page_timeout it is ", 1000 to 600000 (default
// 60000)", for render "; always or auto (default always)"; switches and resource types return
// their help as it is.
std::string option_description(const OptionRow& row) {
  std::string description = row.help;
  if (row.kind == OptionKind::Milliseconds) {
    description += ", " + std::to_string(row.low) + " to " + std::to_string(row.high) +
                   " (default " + option_default_text(row) + ")";
  } else if (row.kind == OptionKind::Choice) {
    description += "; " + option_choices_text(row) + " (default " + option_default_text(row) + ")";
  }
  return description;
}

// An option nobody asked for leaves config untouched, so the default it was built with remains.
// The values are copied without a check: ranges and words were tested when the settings were read
// from JSON.
void resolve_option(const OptionRow& row, const CrawlOptions& asked, CrawlConfig& config) {
  switch (row.kind) {
    case OptionKind::Switch:
      // The condition tests whether a value is present, not whether it is true, so an explicit
      // false is also written.
      if (const auto& on = asked.*row.asked_switch) config.*row.run_switch = *on;
      break;
    case OptionKind::Milliseconds:
      if (const auto& ms = asked.*row.asked_milliseconds) {
        // One of these two lines runs for a row, as the table check allows a single target. A wait
        // of 0 asked for idle_wait_ms still sets the limit, to 0 ms, which is not the same as no
        // limit.
        if (row.run_duration) config.*row.run_duration = std::chrono::milliseconds(*ms);
        if (row.run_limit) config.*row.run_limit = std::chrono::milliseconds(*ms);
      }
      break;
    case OptionKind::ResourceTypes:
      if (const auto& types = asked.*row.asked_types) config.*row.run_types = *types;
      break;
    case OptionKind::Choice:
      if (const auto& word = asked.*row.asked_choice) config.*row.run_choice = *word;
      break;
  }
}

std::string option_value_text(const OptionRow& row, const CrawlConfig& config) {
  switch (row.kind) {
    case OptionKind::Switch:
      return config.*row.run_switch ? "yes" : "no";
    case OptionKind::Milliseconds: {
      // The optional type gives both targets one path: a duration always has a value, while a
      // limit may be empty and then reads "off".
      std::optional<std::chrono::milliseconds> ms =
          row.run_duration ? config.*row.run_duration : config.*row.run_limit;
      return ms ? std::to_string(ms->count()) : std::string("off");
    }
    case OptionKind::ResourceTypes: {
      std::string text;
      // The comma goes before each type but the first, so image and font give "image, font"; an
      // empty list reads "none".
      for (const auto& type : config.*row.run_types) text += (text.empty() ? "" : ", ") + type;
      return text.empty() ? std::string("none") : text;
    }
    case OptionKind::Choice:
      return config.*row.run_choice;
  }
  return "";
}

// Switches answer "off" directly, where option_value_text would say "no"; this relies on each
// switch being false by default in CrawlConfig. The other kinds read a newly made CrawlConfig, so
// a default changed there shows up in the help by itself: page_timeout gives "60000" and
// idle_wait_ms gives "off".
std::string option_default_text(const OptionRow& row) {
  if (row.kind == OptionKind::Switch) return "off";
  return option_value_text(row, CrawlConfig{});
}

}  // namespace quarn::settings
