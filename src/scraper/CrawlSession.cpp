#include "scraper/CrawlSession.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "browser/Browser.h"
#include "browser/BrowserError.h"
#include "browser/StorageRecorder.h"
#include "log/ConsoleLog.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/Finally.h"
#include "scraper/ContentAreas.h"
#include "scraper/JobState.h"
#include "scraper/StreamingScraper.h"
#include "settings/ProgramDirectory.h"

namespace quarn::scraper {

namespace fs = std::filesystem;
using browser::BrowserError;

namespace {

const auto& logger = log::scraper_log;

// The scheduler's settings: the resolved crawl and the session's hooks.
ScraperSettings scraper_settings(const settings::CrawlConfig& config, const SessionOptions& options,
                                 state::ChangeTracker* changes) {
  ScraperSettings settings;
  settings.changes = changes;
  settings.on_changes = options.on_changes;
  settings.crawl = config;
  settings.on_page_failed = options.on_page_failed;
  settings.on_page_visited = options.on_page_visited;
  settings.on_progress = options.on_progress;
  settings.lines = options.lines;
  return settings;
}

// The fixed context options, with what the crawl asks of every page beyond them.
browser::ContextOptions crawl_context_options(const settings::CrawlConfig& config) {
  browser::ContextOptions options;
  options.idle_wait = config.idle_wait;
  options.blocked_resource_types = {config.block_resources.begin(), config.block_resources.end()};
  return options;
}

struct OpenBrowser {
  std::unique_ptr<browser::Browser> browser;
  std::unique_ptr<browser::BrowserContext> context;
};

// Closes what is still open, the context first; failures of the closes are the caller's.
runtime::Awaitable<void> close_all(OpenBrowser& open,
                                   std::unique_ptr<browser::Page> page = nullptr) {
  if (page) co_await page->close();
  if (open.context) co_await open.context->close();
  if (open.browser) co_await open.browser->close();
  open.context.reset();
  open.browser.reset();
}

// Builds the crawl engine inside the crawl, so that settings it cannot run with (a missing
// required one, `missing_key`) fail as the crawl does, with the browser closed after.
runtime::Awaitable<void> scrape(runtime::EventLoop& loop, OpenBrowser& open,
                                const settings::CrawlConfig& config, const char* missing_key,
                                const SessionOptions& options, state::ChangeTracker* changes,
                                runtime::StreamConsumer<PageResult> consumer) {
  if (missing_key)
    throw SessionError(std::string("Missing required setting '") + missing_key + "'");
  StreamingScraper scraper(loop, open.browser.get(), *open.context,
                           scraper_settings(config, options, changes));
  co_await scraper.run(std::move(consumer));
  if (options.on_crawl_stats) options.on_crawl_stats(scraper.stats());
}

// The crawl's end, however the crawl ended: a Stop that comes meanwhile does not cut the
// browser's closing short (runtime::finally waits it out). A close that fails leaves the
// browser to the layer, which ends it.
runtime::Awaitable<void> close_crawl_browser(OpenBrowser& open, browser::BrowserLayer& layer) {
  try {
    co_await close_all(open);
  } catch (const BrowserError& e) {
    logger.warning(std::string("Closing the browser failed: ") + e.what());
  }
  logger.info("Scraping finished.");
  layer.stop();
}

}  // namespace

fs::path CrawlSession::default_config_path() {
  return settings::ProgramDirectory::current().config_file();
}

namespace {

// The JSON object in `file`; `named` is how the messages name the file ("" for the
// installation's, whose messages name no path).
nlohmann::ordered_json json_object_in(const fs::path& file, const std::string& named) {
  std::ifstream in(file, std::ios::binary);
  if (!in || fs::is_directory(file))
    throw ConfigError("Cannot read configuration file " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  nlohmann::ordered_json parsed;
  try {
    parsed = nlohmann::ordered_json::parse(text.str());
  } catch (const nlohmann::json::parse_error& e) {
    throw ConfigError("Error parsing configuration file" + (named.empty() ? "" : " " + named) +
                      ": " + e.what());
  }
  if (!parsed.is_object()) {
    throw ConfigError("Configuration file " + (named.empty() ? "'config.json'" : named) +
                      " does not hold a JSON object");
  }
  return parsed;
}

}  // namespace

nlohmann::ordered_json CrawlSession::load_config(const std::optional<fs::path>& path) {
  fs::path file = path.value_or(default_config_path());
  if (!fs::exists(file)) throw ConfigError("Configuration file 'config.json' not found.");
  return json_object_in(file, "");
}

nlohmann::ordered_json CrawlSession::load_user_config(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return nlohmann::ordered_json::object();
  nlohmann::ordered_json parsed = json_object_in(path, path.string());
  // Checked on its own, so that a wrong value is blamed on this file rather than the merge.
  try {
    JobSettings::from_json(parsed);
  } catch (const ConfigError& e) {
    throw ConfigError(path.string() + ": " + e.what());
  }
  return parsed;
}

ResolvedCrawl CrawlSession::resolve(const std::optional<JobSettings>& job,
                                    const SessionOptions& options) {
  nlohmann::ordered_json file = load_config(options.config_path);
  // The person's keys win over the installation's; the job's win over both.
  if (options.user_config_path) {
    const nlohmann::ordered_json user = load_user_config(*options.user_config_path);
    for (const auto& [key, value] : user.items()) file[key] = value;
  }
  JobSettings merged = job ? JobSettings::merged(file, *job) : JobSettings::from_json(file);
  // A selector that cannot work fails the job now, not once per page after the browser is up.
  if (merged.content_selectors)
    merged.content_selectors = checked_content_areas(*merged.content_selectors);
  return {settings::CrawlConfig::resolved(merged), settings::CrawlConfig::missing_required(merged)};
}

namespace {

// Signs in to the target site in a visible browser and opens the headless crawl context seeded
// with the captured state. Browser failures become the sign-in failure; anything else (and
// cancellation) passes unchanged.
class SignIn {
 public:
  SignIn(browser::BrowserLayer& layer, const settings::CrawlConfig& config, SignInState& kept_state)
      : layer_(layer),
        auth_url_(config.auth_url),
        custom_login_(config.custom_login),
        page_timeout_(static_cast<int>(config.page_timeout.count())),
        crawl_options_(crawl_context_options(config)),
        kept_state_(kept_state) {}

  runtime::Awaitable<OpenBrowser> run() {
    logger.info("launching browsers for login");
    OpenBrowser visible;
    OpenBrowser crawl;
    std::optional<std::string> browser_failure;
    std::exception_ptr other_failure;
    try {
      visible.browser = co_await layer_.launch(browser::Visibility::Visible);
      browser::ContextOptions options;
      options.popups = browser::PopupPolicy::Allow;  // a person signing in may need a pop-up
      options.auth_challenges = browser::AuthChallenges::Prompt;
      visible.context = co_await visible.browser->new_context(options);
      auto page = co_await visible.context->new_page();
      browser::StorageState state = co_await signed_in_state(*visible.context, *page);
      kept_state_.store(state);
      logger.info("login complete");
      co_await close_all(visible, std::move(page));
      crawl.browser = co_await layer_.launch(browser::Visibility::Headless);
      crawl.context = co_await crawl.browser->new_context(crawl_options_, state);
      co_return crawl;
    } catch (const BrowserError& e) {
      browser_failure = e.what();
    } catch (...) {
      other_failure = std::current_exception();
    }
    if (other_failure) std::rethrow_exception(other_failure);
    logger.error("Browser launch or authentication error: " + *browser_failure);
    for (OpenBrowser* open : {&crawl, &visible}) {
      try {
        co_await close_all(*open);
      } catch (const BrowserError&) {
        // Gone already: the layer ends whatever is left.
      }
    }
    throw SessionError("Can not authenticate using provided auth url");
  }

 private:
  // The cookies as the last capture found them, and each origin's local storage as the pages
  // last changed it: a capture reads only pages still open, and by then the person has closed
  // the sign-in page, and the pages of an identity provider, its frames and pop-ups may be gone.
  runtime::Awaitable<browser::StorageState> signed_in_state(browser::BrowserContext& context,
                                                            browser::Page& page) {
    browser::StorageRecorder recorder(context);
    co_await recorder.follow(page);
    browser::StorageState captured = custom_login_ ? co_await custom_login(context, page)
                                                   : co_await automatic_login(context, page);
    co_await recorder.read_shown_origins();
    co_return recorder.merged_into(std::move(captured));
  }

  runtime::Awaitable<browser::StorageState> automatic_login(browser::BrowserContext& context,
                                                            browser::Page& page) {
    bool fall_back = false;
    try {
      co_await page.navigate(auth_url_, page_timeout_, browser::WaitUntil::NetworkIdle);
    } catch (const runtime::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      logger.info(
          std::string("Networkidle timeout during login, falling back to domcontentloaded: ") +
          e.what());
      fall_back = true;
    }
    if (fall_back)
      co_await page.navigate(auth_url_, page_timeout_, browser::WaitUntil::DomContentLoaded);
    co_return co_await context.storage_state();
  }

  // The page is the person's once it shows. A document that moves on before it has loaded (an
  // identity provider's redirect by script) or that never finishes loading is theirs to deal
  // with, and closing the page early ends the sign-in as closing it later does.
  runtime::Awaitable<void> show_sign_in_page(browser::Page& page) {
    try {
      co_await page.navigate(auth_url_, browser::Page::kDefaultTimeoutMs,
                             browser::WaitUntil::DomContentLoaded);
    } catch (const BrowserError& e) {
      bool persons = e.browser_kind() == BrowserError::Kind::Timeout ||
                     (e.browser_kind() == BrowserError::Kind::TargetClosed && page.is_closed());
      if (!persons) throw;
    }
  }

  // Waits, without limit, until the person closes the sign-in page. The state is captured
  // every second while the page is open: closing the last window may end the browser, and
  // the state must not be lost with it.
  runtime::Awaitable<browser::StorageState> custom_login(browser::BrowserContext& context,
                                                         browser::Page& page) {
    co_await show_sign_in_page(page);
    logger.info("Waiting for user to complete custom login...");
    std::optional<browser::StorageState> latest;
    std::optional<std::string> polling_failure;
    try {
      while (!page.is_closed()) {
        try {
          latest = co_await context.storage_state();
        } catch (const BrowserError&) {
          // The page or the browser is closing: the last capture stands.
        }
        co_await runtime::sleep_for(1);
      }
    } catch (const runtime::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      polling_failure = e.what();
    }
    if (polling_failure) {
      logger.error("Error during custom login: " + *polling_failure);
      throw SessionError("Custom login failed or was interrupted");
    }
    std::optional<BrowserError> capture_failure;
    try {
      co_return co_await context.storage_state();
    } catch (const BrowserError& e) {
      if (!latest) capture_failure = e;
    }
    if (capture_failure) throw *capture_failure;
    co_return *latest;
  }

  browser::BrowserLayer& layer_;
  std::string auth_url_;
  bool custom_login_;
  int page_timeout_;
  browser::ContextOptions crawl_options_;
  SignInState& kept_state_;
};

}  // namespace

runtime::Awaitable<void> CrawlSession::start_scraper_streaming(
    runtime::EventLoop& loop, std::optional<JobSettings> job,
    runtime::StreamConsumer<PageResult> consumer, SessionOptions options) {
  const ResolvedCrawl resolved = resolve(job, options);
  const settings::CrawlConfig& config = resolved.config;
  if (!resolved.missing_key && options.on_config) options.on_config(config);
  // A state file that cannot be used fails the job before any browser starts.
  std::shared_ptr<state::ChangeTracker> changes =
      resolved.missing_key ? nullptr : open_job_state(config, job, options);
  if (changes && options.on_state) options.on_state(changes);

  // The layer ends every browser it launched on the way out, whatever happens.
  browser::LayerOptions layer_options = options.layer;
  layer_options.headless_shell = layer_options.headless_shell && !config.full_browser;
  browser::BrowserLayer layer(layer_options);
  OpenBrowser open;
  if (config.signs_in()) {
    auto kept_state =
        options.sign_in_state ? options.sign_in_state : std::make_shared<SignInState>();
    SignIn sign_in(layer, config, *kept_state);
    open = co_await sign_in.run();
  } else {
    open.browser = co_await layer.launch(browser::Visibility::Headless);
    open.context = co_await open.browser->new_context(crawl_context_options(config));
  }

  if (options.on_crawl_browser) options.on_crawl_browser(*open.browser);

  co_await runtime::finally(
      loop, scrape(loop, open, config, resolved.missing_key, options, changes.get(), consumer),
      [&open, &layer] { return close_crawl_browser(open, layer); });
}

}  // namespace quarn::scraper
