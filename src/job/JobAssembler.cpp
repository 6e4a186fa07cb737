/*
 * Builds a job's settings from a form, or a refusal that says why there are none. Text fields are
 * cut into trimmed lines, the selectors are parsed and checked, and then the start URLs are
 * screened, so each step can end the work before the next begins. The remaining values are copied
 * over only once at least one URL has passed, and the finished settings are written to the log.
 * The same address policy drives the screening and is recorded in the job.
 */
#include "job/JobAssembler.h"

#include <algorithm>

#include "job/ContentSelectorLines.h"
#include "job/SettingsLines.h"
#include "scraper/ContentAreas.h"
#include "text/Trim.h"

namespace quarn::job {

JobAssembler::JobAssembler(HostNetwork network, AddressPolicy policy,
                           std::function<void()> on_refused_as_local)
    : network_(std::move(network)),
      policy_(policy),
      on_refused_as_local_(std::move(on_refused_as_local)) {}

std::vector<std::string> JobAssembler::field_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string field = text::trim(text);
  size_t start = 0;
  // The bound is inclusive so that the last piece, which has no line break after it, goes through
  // the same steps. "a\n\nb" has size 4: the pieces start at 0, 2 and 3, the empty one is dropped,
  // and start becomes 5, which ends the loop. An empty field makes one pass and adds nothing.
  while (start <= field.size()) {
    size_t end = field.find('\n', start);
    if (end == std::string::npos) end = field.size();
    std::string line = text::trim(std::string_view(field).substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string JobAssembler::field_text(const std::vector<std::string>& lines) {
  std::string text;
  // {"a", "b"} becomes "a\nb\n", and an empty list gives an empty text.
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> JobAssembler::screened_start_urls(const std::vector<std::string>& lines,
                                                           const LineLog& log) const {
  TargetScreening screening(log, network_, policy_);
  std::vector<std::string> urls;
  bool refused_here = false;
  for (const auto& line : lines) {
    Screened screened = screening.screen(line);
    if (screened.refusal && refused_as_local(*screened.refusal)) refused_here = true;
    // Duplicates are compared by the screened URL, not by the line as typed. The first one keeps
    // its place, which matters because assemble may sign in at the first URL.
    if (screened.passes && std::find(urls.begin(), urls.end(), screened.url) == urls.end())
      urls.push_back(std::move(screened.url));
  }
  // The flag gathers refusals over the whole loop, so several local lines still make one call. The
  // hook may be empty, and calling an empty std::function throws.
  if (refused_here && on_refused_as_local_) on_refused_as_local_();
  return urls;
}

std::variant<settings::JobSettings, JobRefusal> JobAssembler::assemble(const JobForm& form,
                                                                       const LineLog& log) const {
  std::vector<std::string> url_lines = field_lines(form.url_text);
  ContentSelectorLines selectors = parse_content_selectors(form.content_selector_text);
  for (const auto& warning : selectors.warnings) log(warning, log::LineKind::Failure);
  try {
    // Only a ConfigError becomes a refusal here; another exception goes on to the caller.
    selectors.areas = scraper::checked_content_areas(selectors.areas);
  } catch (const settings::ConfigError& e) {
    log(std::string("ERROR: ") + e.what(), log::LineKind::Failure);
    return JobRefusal::InvalidContentSelector;
  }

  std::vector<std::string> urls = screened_start_urls(url_lines, log);
  if (urls.empty()) return JobRefusal::NoValidUrl;

  settings::JobSettings job;
  if (form.sign_in_page == SignInPage::FirstStartUrl) {
    // Must come before urls is moved into the job below. front() is valid because an empty list
    // has already returned.
    job.auth_url = urls.front();
    log("Using first URL as authentication URL: " + *job.auth_url);
  } else {
    job.auth_url = form.auth_url;
  }
  job.urls = std::move(urls);
  job.depth = form.depth;
  job.page_limit = form.page_limit;
  job.workers = form.workers;
  job.options = form.options;
  job.custom_login = form.custom_login;
  job.discovery_mode = form.discovery_mode;
  job.token = form.token;
  job.collection_namespace_id = form.collection_namespace_id;
  job.collection_display_name = form.collection_display_name;
  job.exclude_patterns = field_lines(form.exclude_text);
  job.allow_cross_domain = form.allow_cross_domain;
  job.local_sites_allowed = policy_ == AddressPolicy::AllowLocal;
  // With no areas the field keeps the value JobSettings gave it, instead of being set to an empty
  // collection.
  if (!selectors.areas.empty()) job.content_selectors = std::move(selectors.areas);

  write_settings_lines(job, log);
  return job;
}

std::vector<std::string> JobAssembler::settings_lines(const settings::JobSettings& settings) {
  std::vector<std::string> lines;
  // Uses the writer that assemble uses, with a vector as its sink, so both give the same lines.
  write_settings_lines(settings, [&lines](const std::string& line) { lines.push_back(line); });
  return lines;
}

}  // namespace quarn::job
