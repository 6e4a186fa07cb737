/*
 * Wraps an upload orchestrator as a job the window can start. orchestrator_job keeps the session
 * options and hands a copy to each run; run_orchestrator turns the job's config into orchestrator
 * settings, then passes the config itself on to the crawl.
 */
#include "gui/OrchestratorJob.h"

#include <optional>
#include <string>

#include "upload/Orchestrator.h"
#include "upload/OrchestratorSettings.h"
#include "upload/SessionCrawl.h"

namespace quarn::gui {

namespace {

constexpr int kBatchSize = 50;
constexpr int kUploadWorkers = 5;

// A setting the window leaves empty (null) or out reads as absent.
std::optional<std::string> optional_text(const scraper::JobSettings& config, const char* key) {
  auto it = config.find(key);
  if (it == config.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Takes its arguments by value so that the coroutine owns them while suspended. The settings must
// be read first, because the last line moves config away. Without a discovery_mode key, discovery
// is on.
runtime::Awaitable<void> run_orchestrator(scraper::JobSettings config, LogUi log_ui,
                                          scraper::SessionOptions options) {
  upload::OrchestratorSettings settings;
  settings.token = optional_text(config, "token");
  settings.collection = optional_text(config, "collection_name");
  settings.collection_name = optional_text(config, "collection_display_name");
  settings.batch_size = kBatchSize;
  settings.max_concurrent_uploads = kUploadWorkers;
  settings.discovery_mode = config.value("discovery_mode", true);
  settings.log_ui = std::move(log_ui);
  upload::Orchestrator orchestrator(std::move(settings), upload::SessionCrawl::stream(options));
  co_await orchestrator.run(std::move(config));
}

}  // namespace

JobFunction orchestrator_job(scraper::SessionOptions options) {
  return [options](scraper::JobSettings config, LogUi log_ui) {
    return run_orchestrator(std::move(config), std::move(log_ui), options);
  };
}

}  // namespace quarn::gui
