#pragma once

#include <functional>

#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"
#include "runtime/Stream.h"
#include "scraper/CrawlSession.h"
#include "scraper/PageResult.h"

namespace quarn::upload {

// Where a job's records come from: a producer that hands every record of the crawl described
// by the settings to the consumer, and fails or is cancelled as the crawl does. It runs on the
// job's loop, which it is given. Jobs use SessionCrawl; tests hand in fakes.
using CrawlStream = std::function<runtime::Awaitable<void>(
    runtime::EventLoop&, scraper::JobSettings, runtime::StreamConsumer<scraper::PageResult>)>;

}  // namespace quarn::upload
