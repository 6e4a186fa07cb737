#pragma once

#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"
#include "runtime/Stream.h"
#include "scraper/CrawlSession.h"
#include "scraper/PageResult.h"
#include "upload/CrawlStream.h"

namespace quarn::upload {

// The crawl stream of a real job: a crawl session with the given browser and defaults-file
// options. Kept apart from the orchestrator so that code which hands in its own stream does
// not link the browser.
class SessionCrawl {
 public:
  explicit SessionCrawl(scraper::SessionOptions options = {}) : options_(std::move(options)) {}

  // A copy of the options goes with every call, so the stream needs nothing from this object
  // once started.
  runtime::Awaitable<void> operator()(runtime::EventLoop& loop, scraper::JobSettings config,
                                      runtime::StreamConsumer<scraper::PageResult> consumer) const;

  static CrawlStream stream(scraper::SessionOptions options = {}) {
    return SessionCrawl(std::move(options));
  }

 private:
  scraper::SessionOptions options_;
};

}  // namespace quarn::upload
