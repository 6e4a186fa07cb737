#include "app/InspectCommand.h"

#include <exception>
#include <ostream>

#include "app/InspectArguments.h"
#include "app/InspectReport.h"
#include "app/LocalRefusalHint.h"
#include "app/PageInspector.h"
#include "app/UsageError.h"
#include "job/BrowserDirectory.h"
#include "job/ContentSelectorLines.h"
#include "job/TargetScreening.h"
#include "runtime/EventLoop.h"
#include "scraper/ContentAreas.h"

namespace quarn::app {

const std::string_view InspectCommand::kUsage =
    "Usage: quarn-indexer inspect [options] URL\n"
    "Loads one page as a crawl does and shows its content areas, links and anchor verdicts.\n"
    "  --selector 'area:sel1,sel2'  a content area (repeatable; default 'main:#content')\n"
    "  --exclude PATTERN            bar internal links containing PATTERN (repeatable)\n"
    "  --exclude-domain DOMAIN      drop external links to DOMAIN (repeatable)\n"
    "  --cross-domain               follow external links too\n"
    "  --robots                     show the robots.txt rule that allows or forbids each\n"
    "                               anchor and the page's own robots directives\n"
    "  --allow-local                accept http:// and this machine's addresses\n"
    "  --json                       print one JSON object\n"
    "  --help                       show this text\n";

namespace {

settings::ContentSelectors content_areas(const std::vector<std::string>& lines, std::ostream& err) {
  std::string field;
  for (const auto& line : lines) field += line + "\n";
  job::ContentSelectorLines parsed = job::parse_content_selectors(field);
  for (const auto& warning : parsed.warnings) err << warning << "\n";
  // Like a job whose field named no area: the crawl's default area applies.
  if (parsed.areas.empty()) return settings::default_content_selectors();
  return parsed.areas;
}

// The same check a job makes before it starts: empty items dropped, every selector compiled.
// Here a bad one is a mistake on the command line, reported before a browser is started.
settings::ContentSelectors checked(const settings::ContentSelectors& areas) {
  try {
    return scraper::checked_content_areas(areas);
  } catch (const settings::ConfigError& e) {
    throw UsageError(e.what());
  }
}

runtime::Awaitable<void> inspect_into(runtime::EventLoop& loop, PageInspector& inspector,
                                      std::string url, PageInspection& result) {
  result = co_await inspector.inspect(loop, std::move(url));
}

}  // namespace

int InspectCommand::usage_error(const std::string& message) {
  if (!message.empty()) err_ << "quarn-indexer inspect: " << message << "\n";
  err_ << kUsage;
  return kUsageError;
}

int InspectCommand::run(const std::vector<std::string>& args) {
  InspectArguments arguments;
  settings::CrawlConfig rules;
  try {
    arguments = InspectArguments::parse(args);
    if (arguments.help) {
      out_ << kUsage;
      return kLoaded;
    }
    rules.content_selectors = checked(content_areas(arguments.selector_lines, err_));
  } catch (const UsageError& e) {
    return usage_error(e.what());
  }
  rules.exclude_patterns = arguments.exclude_patterns;
  rules.exclude_domains = arguments.exclude_domains;
  rules.allow_cross_domain = arguments.cross_domain;
  rules.respect_robots = arguments.robots;

  job::TargetScreening screening([this](const std::string& line) { err_ << line << "\n"; },
                                 job::HostNetwork::system(), arguments.address_policy);
  job::Screened screened = screening.screen(arguments.url);
  // A refused URL is not a mistake in how the command was written: the reason and the way
  // round it are enough, without the whole usage.
  if (!screened.passes) {
    if (screened.refusal && job::refused_as_local(*screened.refusal))
      err_ << local_refusal_hint("inspect", "the URL", "inspects") << "\n";
    return kNotLoaded;
  }
  const std::string& url = screened.url;

  // The inspector's lines go to standard error, so that they never mix with the report.
  PageInspector inspector(
      rules, browser::LayerOptions{job::browser_directory(), {}},
      [this](const std::string& line) { err_ << "Log: " << line << std::endl; });
  PageInspection inspection;
  try {
    runtime::EventLoop loop;
    loop.run_until_complete(inspect_into(loop, inspector, url, inspection));
  } catch (const std::exception& e) {
    err_ << "Error crawling " << url << ": " << e.what() << "\n";
    return kNotLoaded;
  }

  InspectReport report(inspection);
  out_ << (arguments.format == ReportFormat::Json ? report.json() : report.text());
  out_.flush();
  return kLoaded;
}

}  // namespace quarn::app
