#include "app/CrawlCommand.h"

#include <unistd.h>

#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>

#include "app/BrowserDirectory.h"
#include "app/ContentSelectorLines.h"
#include "app/CrawlArguments.h"
#include "app/JobLines.h"
#include "app/TargetScreening.h"
#include "app/UsageError.h"
#include "log/LoggerService.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "text/Trim.h"
#include "upload/Orchestrator.h"
#include "upload/SessionCrawl.h"

namespace quarn::app {

const std::string_view CrawlCommand::kUsage =
    "Usage: quarn-indexer crawl [options] URL...\n"
    "Crawls the sites and uploads every page to a Quarn collection, or only reports the pages\n"
    "(discovery mode, the default).\n"
    "  --depth N                    link depth, 0 to 10 (default 1)\n"
    "  --limit N                    most URLs queued, 0 to 5000 (default 5)\n"
    "  --exclude PATTERN            do not follow links containing PATTERN (repeatable)\n"
    "  --selector 'area:sel1,sel2'  a content area (repeatable; default 'main:#content')\n"
    "  --cross-domain               follow links to other sites too\n"
    "  --auth-url URL               visit URL in a visible browser first, to sign in\n"
    "  --custom-login               wait at the sign-in page until you close it\n"
    "  --upload --collection ID [--collection-name NAME]\n"
    "                               upload to the collection; the token is read from the\n"
    "                               environment variable QUARN_TOKEN\n"
    "  --json                       one JSON record per page on standard output\n"
    "  --allow-local                accept http:// and this machine's addresses\n"
    "  --help                       show this text\n";

namespace {

constexpr int kWorkers = 4;
constexpr int kBatchSize = 50;
constexpr int kMaxConcurrentUploads = 5;

// The job's lines, and on a terminal a one-line progress display on standard error that is
// cleared before anything else is written there.
class Output {
 public:
  Output(std::ostream& lines, std::ostream& err, bool progress)
      : lines_(lines), err_(err), progress_(progress) {}

  void line(const std::string& text) {
    clear_progress();
    lines_ << text << "\n";
    lines_.flush();
    draw_progress();
  }

  void record(std::ostream& out, const std::string& json) {
    clear_progress();
    out << json << "\n";
    out.flush();
    draw_progress();
  }

  void page_done(int limit) {
    ++pages_;
    limit_ = limit;
    draw_progress();
  }

  void finish() { clear_progress(); }

 private:
  void clear_progress() {
    if (progress_ && drawn_) err_ << "\r\033[K" << std::flush;
    drawn_ = false;
  }
  void draw_progress() {
    if (!progress_ || pages_ == 0) return;
    err_ << "\rpages crawled: " << pages_ << " (limit " << limit_ << ")" << std::flush;
    drawn_ = true;
  }

  std::ostream& lines_;
  std::ostream& err_;
  bool progress_;
  bool drawn_ = false;
  int pages_ = 0;
  int limit_ = 0;
};

nlohmann::json links_json(const std::vector<scraper::PageLink>& links) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& link : links)
    list.push_back({{"href", link.href}, {"text", link.text}, {"title", link.title}});
  return list;
}

std::string record_json(const scraper::PageResult& record) {
  nlohmann::ordered_json json = {
      {"url", record.url},
      {"metadata", {{"title", record.metadata.title}, {"url", record.metadata.url}}},
      {"links",
       {{"internal", links_json(record.links.internal)}, {"external", links_json(record.links.external)}}},
      {"crawl_timestamp", record.crawl_timestamp}};
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

CrawlEnvironment CrawlEnvironment::real() {
  CrawlEnvironment environment;
  environment.session.layer.browser_dir = browser_directory();
  return environment;
}

int CrawlCommand::run(const std::vector<std::string>& args) {
  CrawlArguments arguments;
  try {
    arguments = CrawlArguments::parse(args);
  } catch (const UsageError& e) {
    err_ << "quarn-indexer crawl: " << e.what() << "\n" << kUsage;
    return kUsageError;
  }
  if (arguments.help) {
    out_ << kUsage;
    return kCompleted;
  }
  std::optional<std::string> token;
  if (arguments.upload) {
    const char* from_environment = std::getenv("QUARN_TOKEN");
    if (!from_environment || !*from_environment) {
      err_ << "quarn-indexer crawl: --upload needs the access token in the environment variable "
              "QUARN_TOKEN\n"
           << kUsage;
      return kUsageError;
    }
    token = from_environment;
  }

  Output output(arguments.json ? err_ : out_, err_, ::isatty(STDERR_FILENO) == 1);
  auto log_line = [&output](const std::string& text) { output.line(text); };
  // Lines of the crawl engine and the uploader come through the relay.
  LoggerService::get_instance().set_callback(log_line);
  struct RestoreRelay {
    ~RestoreRelay() { LoggerService::get_instance().set_callback({}); }
  } restore_relay;

  // Content areas: the same line syntax, and the same warnings, as the window's field.
  std::string selector_text;
  for (const auto& line : arguments.selector_lines) selector_text += line + "\n";
  ContentSelectorLines selectors = parse_content_selectors(selector_text);
  for (const auto& warning : selectors.warnings) log_line(warning);

  TargetScreening screening(log_line, environment_.network,
                            arguments.allow_local ? AddressPolicy::AllowLocal : AddressPolicy::PublicOnly);
  std::vector<std::string> start_urls;
  for (const auto& line : arguments.urls) {
    std::string trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    auto [passes, url] = screening.is_valid_url(trimmed);
    if (passes && std::find(start_urls.begin(), start_urls.end(), url) == start_urls.end())
      start_urls.push_back(url);
  }
  if (start_urls.empty()) {
    log_line("ERROR: No Valid URLs provided to run Crawler");
    output.finish();
    return kFailed;
  }

  scraper::JobSettings settings = scraper::JobSettings::object();
  settings["urls"] = start_urls;
  settings["depth"] = arguments.depth;
  settings["page_limit"] = arguments.limit;
  settings["workers"] = kWorkers;
  settings["auth_url"] = optional_text(arguments.auth_url);
  settings["custom_login"] = arguments.custom_login;
  settings["discovery_mode"] = !arguments.upload;
  settings["token"] = optional_text(token);
  settings["collection_name"] = optional_text(arguments.collection);
  settings["collection_display_name"] = optional_text(arguments.collection_name);
  settings["exclude_patterns"] = arguments.exclude_patterns;
  settings["allow_cross_domain"] = arguments.cross_domain;
  if (selectors.areas.empty()) {
    settings["content_selectors"] = nullptr;
  } else {
    scraper::JobSettings areas = scraper::JobSettings::object();
    for (const auto& [area, list] : selectors.areas) areas[area] = list;
    settings["content_selectors"] = areas;
  }
  write_settings_lines(settings, log_line);

  // The job's records pass through here on their way to the upload queue.
  upload::CrawlStream session = upload::SessionCrawl::stream(environment_.session);
  std::ostream& records = out_;
  const bool json = arguments.json;
  const int limit = arguments.limit;
  upload::CrawlStream observed = [session, &output, &records, json, limit](
                                     scraper::JobSettings config,
                                     runtime::StreamConsumer<scraper::PageResult> consumer)
      -> runtime::Awaitable<void> {
    auto observe = [&output, &records, json, limit, consumer](
                       scraper::PageResult record) -> runtime::Awaitable<runtime::StreamControl> {
      if (json) output.record(records, record_json(record));
      output.page_done(limit);
      co_return co_await consumer(std::move(record));
    };
    co_await session(std::move(config), observe);
  };

  upload::OrchestratorSettings job;
  job.token = token;
  job.collection = arguments.collection;
  job.collection_name = arguments.collection_name;
  job.batch_size = kBatchSize;
  job.max_concurrent_uploads = kMaxConcurrentUploads;
  job.discovery_mode = !arguments.upload;
  job.log_ui = log_line;
  upload::Orchestrator orchestrator(job, observed, environment_.uploader);

  int status = kCompleted;
  bool interrupted = false;
  runtime::EventLoop loop;
  // Ctrl-C and SIGTERM stop the job as the window's Stop does: every task is cancelled and
  // unwinds through its own clean-up, which closes the browser.
  boost::asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
  signals.async_wait([&loop, &interrupted](const boost::system::error_code& error, int) {
    if (error) return;
    interrupted = true;
    loop.cancel_all_tasks();
  });
  try {
    loop.run_until_complete([](upload::Orchestrator& orchestrator, scraper::JobSettings settings,
                               std::function<void(const std::string&)> log_line,
                               int& status) -> runtime::Awaitable<void> {
      std::optional<std::string> failure;
      try {
        co_await orchestrator.run(settings);
      } catch (const runtime::Cancelled&) {
        log_line("Operation cancelled");
        status = kInterrupted;
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (failure) {
        log_line("ERROR: Error: " + *failure);
        status = kFailed;
      }
    }(orchestrator, settings, log_line, status));
  } catch (const std::exception& e) {
    log_line(std::string("ERROR: Thread error: ") + e.what());
    status = kFailed;
  }
  signals.cancel();
  log_line("Indexing process completed");
  output.finish();
  if (interrupted) return kInterrupted;
  return status;
}

}  // namespace quarn::app
