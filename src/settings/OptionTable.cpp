#include "settings/OptionTable.h"

#include <algorithm>

namespace quarn::settings {

namespace {

constexpr OptionRow kRows[] = {
    {.key = "keep_workers",
     .flag = "--keep-workers",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .default_text = "off",
     .help = "a worker that runs out of URLs waits for the links of the pages still loading "
             "instead of ending; use it to crawl from one or a few start URLs, which otherwise "
             "load one page at a time",
     .label = "Keep page workers",
     .on_off = {.job_field = &JobSettings::keep_workers}},
    {.key = "exact_page_limit",
     .flag = "--exact-limit",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .default_text = "off",
     .help = "a URL already queued is not queued again, so the limit counts distinct pages "
             "rather than every URL queued",
     .label = "Exact page limit",
     .on_off = {.option = &CrawlOptions::exact_page_limit}},
    {.key = "follow_canonical",
     .flag = "--canonical",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .default_text = "off",
     .help = "a page whose canonical link names another page of its host is not recorded; that "
             "page is queued instead",
     .label = "Follow canonical links",
     .on_off = {.option = &CrawlOptions::follow_canonical}},
    {.key = "skip_duplicate_content",
     .flag = "--skip-duplicates",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .default_text = "off",
     .help = "a page with the same HTML as one recorded before is not recorded again",
     .label = "Skip duplicate content",
     .on_off = {.option = &CrawlOptions::skip_duplicate_content}},
    {.key = "respect_robots",
     .flag = "--robots",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .default_text = "off",
     .help = "obey each site's robots.txt (and its Crawl-delay), robots meta tags, X-Robots-Tag "
             "headers and rel=\"nofollow\"",
     .label = "Respect robots rules",
     .on_off = {.option = &CrawlOptions::respect_robots}},
    {.key = "use_sitemaps",
     .flag = "--sitemaps",
     .value_name = nullptr,
     .kind = OptionKind::Switch,
     .default_text = "off",
     .help = "also queue the pages each start URL's site lists in its sitemaps",
     .label = "Use sitemaps",
     .on_off = {.option = &CrawlOptions::use_sitemaps}},
    {.key = "page_timeout",
     .flag = "--page-timeout",
     .value_name = "MS",
     .kind = OptionKind::Milliseconds,
     .low = CrawlOptions::kMinPageTimeoutMs,
     .high = CrawlOptions::kMaxPageTimeoutMs,
     .default_text = "60000",
     .help = "time-out of each navigation",
     .label = "Page time-out (ms)",
     .milliseconds = {.option = &CrawlOptions::page_timeout}},
    {.key = "idle_wait_ms",
     .flag = "--idle-wait",
     .value_name = "MS",
     .kind = OptionKind::Milliseconds,
     .low = 0,
     .high = CrawlOptions::kMaxIdleWaitMs,
     .default_text = "off",
     .help = "take a page that has loaded but whose network never goes quiet as it stands MS "
             "after its load event",
     .label = "Idle wait (ms)",
     .milliseconds = {.option = &CrawlOptions::idle_wait_ms}},
    {.key = "block_resources",
     .flag = "--block",
     .value_name = "TYPES",
     .kind = OptionKind::ResourceTypes,
     .default_text = "none",
     .help = "the browser refuses these resource types (a list of image, media, font, "
             "stylesheet); the page's HTML is the same, nothing waits for them",
     .label = "Blocked resource types",
     .resource_types = {.option = &CrawlOptions::block_resources}},
};

template <typename T>
constexpr int places_set(const OptionField<T>& field) {
  return (field.option != nullptr) + (field.job_field != nullptr);
}

// A row reaches exactly one value, of its kind, and a flag takes a value unless it is a switch.
constexpr bool well_formed(const OptionRow& row) {
  const int on_off = places_set(row.on_off);
  const int milliseconds = places_set(row.milliseconds);
  const int types = places_set(row.resource_types);
  switch (row.kind) {
    case OptionKind::Switch:
      return on_off == 1 && milliseconds + types == 0 && !row.value_name;
    case OptionKind::Milliseconds:
      return milliseconds == 1 && on_off + types == 0 && row.value_name && row.low <= row.high;
    case OptionKind::ResourceTypes:
      return types == 1 && on_off + milliseconds == 0 && row.value_name;
  }
  return false;
}

static_assert(std::ranges::all_of(kRows, well_formed));

}  // namespace

std::span<const OptionRow> option_table() {
  return kRows;
}

const OptionRow* option_with_flag(std::string_view flag) {
  for (const OptionRow& row : kRows)
    if (flag == row.flag) return &row;
  return nullptr;
}

std::string option_synopsis(const OptionRow& row) {
  std::string synopsis = row.flag;
  if (row.value_name) synopsis += std::string(" ") + row.value_name;
  return synopsis;
}

std::string option_description(const OptionRow& row) {
  std::string description = row.help;
  if (row.kind == OptionKind::Milliseconds) {
    description += ", " + std::to_string(row.low) + " to " + std::to_string(row.high) +
                   " (default " + row.default_text + ")";
  }
  return description;
}

}  // namespace quarn::settings
