#include "app/CrawlCommand.h"

#include <unistd.h>

#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>

#include "app/CrawlOutput.h"
#include "app/LocalRefusalHint.h"
#include "app/OptionUsage.h"
#include "app/UsageError.h"
#include "job/BrowserDirectory.h"
#include "job/JobAssembler.h"
#include "job/JobOutcome.h"
#include "job/JobRules.h"
#include "log/ConsoleLog.h"
#include "log/Secrets.h"
#include "runtime/EventLoop.h"
#include "settings/UserDirectory.h"

namespace quarn::app {

namespace {

// "LOW to HIGH (default N)" and the line's end: the job's own range and default, which the
// window keeps too.
std::string range_line_end(job::NumberRange range, int default_value) {
  return std::to_string(range.low) + " to " + std::to_string(range.high) + " (default " +
         std::to_string(default_value) + ")\n";
}

}  // namespace

const std::string CrawlCommand::kUsage =
    "Usage: quarn-indexer crawl [options] URL...\n"
    "       quarn-indexer crawl --job NAME|FILE [options] [URL...]\n"
    "Crawls the sites and uploads every page to a Quarn collection, or only reports the pages\n"
    "(discovery mode, the default).\n"
    "  --depth N                    link depth, " +
    range_line_end(job::kDepthRange, job::kDefaultDepth) +
    "  --limit N                    most URLs queued, " +
    range_line_end(job::kPageLimitRange, job::kDefaultPageLimit) +
    "  --workers N                  browser pages crawling at once, " +
    range_line_end(job::kWorkersRange, job::kDefaultWorkers) +
    // The crawl options', laid out as the lines around them are.
    crawl_option_usage() +
    "  --exclude PATTERN            do not follow links containing PATTERN (repeatable)\n"
    "  --selector 'area:sel1,sel2'  a content area (repeatable; default 'main:#content')\n"
    "  --cross-domain               follow links to other sites too\n"
    "  --auth-url URL               visit URL in a visible browser first, to sign in\n"
    "  --custom-login               wait at the sign-in page until you close it\n"
    "  --upload --collection ID [--collection-name NAME]\n"
    "                               upload to the collection; the token is read from the\n"
    "                               environment variable QUARN_TOKEN\n"
    "  --json                       one JSON line per page on standard output: its record,\n"
    "                               or its URL with the HTTP error status, the failure or\n"
    "                               why it was skipped\n"
    "  --content                    with --json, each record holds the page's whole HTML\n"
    "  --report PATH                at the end, write the job's report to PATH (HTML) and\n"
    "                               the same data as JSON beside it (PATH with .json); a\n"
    "                               PATH ending in / or naming a folder gets a new report of\n"
    "                               each job there, named by its start time and first host\n"
    "  --allow-local                accept http:// and this machine's addresses\n"
    "  --job NAME|FILE              run a saved job (see 'quarn-indexer jobs'), or the job\n"
    "                               file FILE; the options given beside it override it\n"
    "  --state FILE                 the crawl state --incremental reads and keeps (a saved\n"
    "                               job has its own under ~/.local/share/quarn-indexer/state)\n"
    "  --state-reset                start the crawl state over: every page counts as new\n"
    "  --help                       show this text\n";

namespace {

nlohmann::json links_json(const std::vector<scraper::PageLink>& links) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& link : links)
    list.push_back({{"href", link.href}, {"text", link.text}, {"title", link.title}});
  return list;
}

std::string dumped(const nlohmann::ordered_json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string record_json(const scraper::PageResult& record, bool with_content) {
  // As the crawl state has it: nothing about it is new.
  if (record.unchanged())
    return dumped(nlohmann::ordered_json{{"url", record.url}, {"unchanged", true}});
  nlohmann::ordered_json json = {
      {"url", record.url},
      {"metadata", {{"title", record.metadata.title}, {"url", record.metadata.url}}},
      {"links",
       {{"internal", links_json(record.links.internal)},
        {"external", links_json(record.links.external)}}},
      {"crawl_timestamp", record.crawl_timestamp}};
  if (record.rendered) json["rendered"] = *record.rendered;
  if (with_content) json["content"] = record.content;
  return dumped(json);
}

// A page that gave no record still gets a line, so that a script sees every page it asked
// about.
std::string failure_json(const scraper::PageFailure& failure) {
  nlohmann::ordered_json json = {{"url", failure.url}};
  if (failure.status) {
    json["status"] = *failure.status;
  } else if (failure.skipped) {
    json["skipped"] = *failure.skipped;
  } else {
    json["error"] = failure.error.value_or("");
  }
  return dumped(json);
}

}  // namespace

CrawlEnvironment CrawlEnvironment::real() {
  CrawlEnvironment environment;
  environment.job.session.layer.browser_dir = job::browser_directory();
  try {
    const auto user = settings::UserDirectory::current();
    environment.job.session.user_config_path = user.config_file();
    environment.jobs_folder = user.jobs();
    environment.state_folder = settings::UserDirectory::state_folder();
  } catch (const settings::ConfigError&) {
    // No home folder: no defaults of the person's own and no saved jobs, only job files.
  }
  return environment;
}

namespace {

// The line and the exit status of a job's end. A token the service no longer takes is a
// failure like any other here: the terminal has no sign-in to renew it with.
int report_end(const job::JobOutcome& outcome, const job::LineLog& log_line) {
  using Kind = job::JobOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Completed:
      return CrawlCommand::kCompleted;
    case Kind::Cancelled:
      log_line(outcome.line());
      return CrawlCommand::kInterrupted;
    case Kind::Failed:
    case Kind::TokenExpired:
    case Kind::ThreadFailed:
      break;
  }
  log_line("ERROR: " + outcome.line(), log::LineKind::Failure);
  return CrawlCommand::kFailed;
}

// The job and its report, as the loop's main task; `runner` and `status` are run_job's, which
// outlive the loop's run.
runtime::Awaitable<void> run_and_report(runtime::EventLoop& loop, const job::JobRunner& runner,
                                        settings::JobSettings job, job::LineLog log_line,
                                        int& status) {
  status =
      report_end(co_await job::outcome_of(runner.run(loop, std::move(job), log_line)), log_line);
}

// Runs the job on this thread's loop until it ends. Ctrl-C and SIGTERM stop it as the window's
// Stop does: every task is cancelled and unwinds through its own clean-up, which closes the
// browser and writes the report. Returns the exit status. The handler is also what lets the
// signals reach the program where it is a container's first process, which the kernel spares
// every signal it has no handler for.
int run_job(const job::JobRunner& runner, settings::JobSettings job, const job::LineLog& log_line) {
  runtime::EventLoop loop;
  int stopped_by = 0;
  boost::asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
  signals.async_wait([&loop, &stopped_by](const boost::system::error_code& error, int number) {
    if (error) return;
    stopped_by = number;
    loop.cancel_all_tasks();
  });
  int status = CrawlCommand::kCompleted;
  try {
    loop.run_until_complete(run_and_report(loop, runner, std::move(job), log_line, status));
  } catch (...) {
    // Outside the job's own handling: reporting its end failed, or the stop came before the
    // job's first step.
    status = report_end(job::JobOutcome::of_thread(std::current_exception()), log_line);
  }
  signals.cancel();
  if (stopped_by == SIGTERM) return CrawlCommand::kTerminated;
  return stopped_by != 0 ? CrawlCommand::kInterrupted : status;
}

// The crawl state the command's job keeps: the one --state names, else the saved job's own.
std::optional<std::filesystem::path> state_file_of(
    const CrawlArguments& arguments, const std::optional<std::filesystem::path>& state_folder) {
  if (arguments.state_file) return std::filesystem::path(*arguments.state_file);
  if (arguments.job_name && state_folder)
    return settings::UserDirectory::state_file(*state_folder, *arguments.job_name);
  return std::nullopt;
}

// The job's runner, with every page (a record or a page that gave none) shown as it ends: in
// the progress display, and with --json as one line on standard output.
job::JobRunner job_runner(job::JobEnvironment environment, const CrawlArguments& arguments,
                          CrawlOutput& output, std::optional<scraper::CrawlStats>& crawl_stats) {
  const bool json = arguments.json;
  const bool content = arguments.content;
  const int limit = arguments.limit;
  environment.session.on_crawl_stats = [&crawl_stats](const scraper::CrawlStats& stats) {
    crawl_stats = stats;
  };
  environment.session.on_page_failed = [&output, json, limit](const scraper::PageFailure& page) {
    if (json) output.record(failure_json(page));
    output.page_done(limit);
  };
  return job::JobRunner(environment,
                        [&output, json, content, limit](const scraper::PageResult& record) {
                          if (json) output.record(record_json(record, content));
                          output.page_done(limit);
                        });
}

}  // namespace

namespace {

// Where --report PLACE sends the job's report. A folder (PLACE ends in "/" or names one) gets a
// new report from each job, named as the window's are, so that a job run again and again keeps
// every report; any other PLACE is the report's file.
void send_report_to(const std::string& place, job::JobEnvironment& environment) {
  std::error_code error;
  if (place.ends_with('/') || std::filesystem::is_directory(place, error))
    environment.report_directory = place;
  else
    environment.report_file = place;
}

// The value of the one --job option among `args` (none when there is none), and the other
// words. Raises UsageError for a --job without a value or given twice.
std::optional<std::string> take_job_option(std::vector<std::string>& args) {
  std::optional<std::string> reference;
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    std::string value;
    if (args[i] == "--job") {
      if (i + 1 >= args.size()) throw UsageError("--job needs a saved job's name or a job file");
      value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    } else if (args[i].rfind("--job=", 0) == 0) {
      value = args[i].substr(6);
      args.erase(args.begin() + static_cast<long>(i));
    } else {
      continue;
    }
    if (reference) throw UsageError("--job is given twice");
    reference = value;
    --i;
  }
  return reference;
}

}  // namespace

// What a person asked for on the command line, in the form the window's fields give it.
job::JobForm CrawlCommand::form_of(const CrawlArguments& arguments,
                                   std::optional<std::string> token) {
  job::JobForm form;
  form.url_text = job::JobAssembler::field_text(arguments.urls);
  form.exclude_text = job::JobAssembler::field_text(arguments.exclude_patterns);
  form.content_selector_text = job::JobAssembler::field_text(arguments.selector_lines);
  form.depth = arguments.depth;
  form.page_limit = arguments.limit;
  form.workers = arguments.workers;
  form.options = arguments.options;
  form.custom_login = arguments.custom_login;
  form.discovery_mode = !arguments.upload;
  form.allow_cross_domain = arguments.cross_domain;
  form.sign_in_page =
      arguments.sign_in_at_first_url ? job::SignInPage::FirstStartUrl : job::SignInPage::Given;
  form.auth_url = arguments.auth_url;
  form.token = std::move(token);
  form.collection_namespace_id = arguments.collection;
  form.collection_display_name = arguments.collection_name;
  return form;
}

// What a saved job asks for, as the command's options would.
CrawlArguments CrawlCommand::arguments_of(const job::SavedJob& saved) {
  const job::JobForm& form = saved.form;
  CrawlArguments arguments;
  arguments.urls = job::JobAssembler::field_lines(form.url_text);
  arguments.depth = form.depth;
  arguments.limit = form.page_limit;
  arguments.workers = form.workers;
  arguments.options = form.options;
  arguments.exclude_patterns = job::JobAssembler::field_lines(form.exclude_text);
  arguments.selector_lines = job::JobAssembler::field_lines(form.content_selector_text);
  arguments.cross_domain = form.allow_cross_domain;
  arguments.sign_in_at_first_url = form.sign_in_page == job::SignInPage::FirstStartUrl;
  if (!arguments.sign_in_at_first_url) arguments.auth_url = form.auth_url;
  arguments.custom_login = form.custom_login;
  arguments.upload = !form.discovery_mode;
  arguments.collection = form.collection_namespace_id;
  arguments.collection_name = form.collection_display_name;
  arguments.allow_local = saved.allow_local;
  // The name becomes a file name in the state folder: a job file's own "name" that could lead
  // out of it ("../x") names no state, and an incremental job then needs --state.
  if (!job::JobStore::name_problem(saved.name)) arguments.job_name = saved.name;
  return arguments;
}

job::SavedJob CrawlCommand::saved_job(const std::string& reference) const {
  // A path names a file; a bare name, a job of the person's own.
  if (reference.find('/') != std::string::npos || reference.ends_with(".json") ||
      !environment_.jobs_folder)
    return job::JobStore::read(reference);
  return job::JobStore(*environment_.jobs_folder).load(reference);
}

std::variant<CrawlArguments, int> CrawlCommand::read_arguments(
    const std::vector<std::string>& given) {
  CrawlArguments arguments;
  try {
    std::vector<std::string> args = given;
    CrawlArguments base;
    if (auto reference = take_job_option(args)) base = arguments_of(saved_job(*reference));
    arguments = CrawlArguments::parse(args, std::move(base));
  } catch (const job::JobFileError& e) {
    err_ << "quarn-indexer crawl: " << e.what() << "\n";
    return kUsageError;
  } catch (const UsageError& e) {
    err_ << "quarn-indexer crawl: " << e.what() << "\n" << kUsage;
    return kUsageError;
  }
  if (arguments.help) {
    out_ << kUsage;
    return kCompleted;
  }
  if (arguments.upload) {
    const char* token = std::getenv("QUARN_TOKEN");
    if (!token || !*token) {
      err_ << "quarn-indexer crawl: --upload needs the access token in the environment variable "
              "QUARN_TOKEN\n"
           << kUsage;
      return kUsageError;
    }
  }
  return arguments;
}

int CrawlCommand::run(const std::vector<std::string>& args) {
  auto read = read_arguments(args);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const CrawlArguments& arguments = std::get<CrawlArguments>(read);
  std::optional<std::string> token;
  if (arguments.upload) {
    token = std::getenv("QUARN_TOKEN");
    log::Secrets::add(*token);
  }

  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  // On a terminal the job's own lines already say what the console's notes would repeat.
  if (terminal) log::ConsoleLog::hide_below(log::Level::Error);
  CrawlOutput output(out_, err_,
                     arguments.json ? CrawlOutput::Records::Json : CrawlOutput::Records::None,
                     terminal ? CrawlOutput::Progress::Shown : CrawlOutput::Progress::Hidden);
  job::LineLog log_line = [&output](const std::string& text, log::LineKind kind) {
    output.line(text, kind);
  };

  job::JobAssembler assembler(
      environment_.network,
      arguments.allow_local ? job::AddressPolicy::AllowLocal : job::AddressPolicy::PublicOnly,
      [&output] { output.error(local_refusal_hint("crawl", "a URL", "crawls")); });
  auto assembled = assembler.assemble(form_of(arguments, token), log_line);
  if (const auto* refusal = std::get_if<job::JobRefusal>(&assembled)) {
    if (*refusal == job::JobRefusal::NoValidUrl)
      log_line(std::string("ERROR: ") + job::kNoValidUrlsError, log::LineKind::Failure);
    output.finish();
    return *refusal == job::JobRefusal::NoValidUrl ? kFailed : kUsageError;
  }
  settings::JobSettings& job = std::get<settings::JobSettings>(assembled);

  std::optional<scraper::CrawlStats> crawl_stats;
  job::JobEnvironment environment = environment_.job;
  if (arguments.report) send_report_to(*arguments.report, environment);
  environment.session.state_file = state_file_of(arguments, environment_.state_folder);
  environment.session.reset_state = arguments.state_reset;
  int status =
      run_job(job_runner(environment, arguments, output, crawl_stats), std::move(job), log_line);
  // A crawl in which every page failed did not do what was asked, even though it ran to its end.
  if (status == kCompleted && crawl_stats && crawl_stats->successfully_crawled == 0 &&
      crawl_stats->failed > 0) {
    log_line("ERROR: No page was crawled: " + std::to_string(crawl_stats->failed) + " failed",
             log::LineKind::Failure);
    status = kFailed;
  }
  log_line(job::JobOutcome::kClosingLine);
  output.finish();
  return status;
}

}  // namespace quarn::app
