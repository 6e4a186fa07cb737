/*
 * Starts a streaming crawl session for one job: the config and the consumer are moved into it, and
 * its awaitable is returned directly.
 */
#include "upload/SessionCrawl.h"

namespace quarn::upload {

runtime::Awaitable<void> SessionCrawl::operator()(
    runtime::EventLoop& loop, scraper::JobSettings config,
    runtime::StreamConsumer<scraper::PageResult> consumer) const {
  return scraper::CrawlSession::start_scraper_streaming(loop, std::move(config),
                                                        std::move(consumer), options_);
}

}  // namespace quarn::upload
