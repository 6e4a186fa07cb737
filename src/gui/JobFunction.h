#pragma once

#include <functional>
#include <string>

#include "runtime/Awaitable.h"
#include "scraper/CrawlSession.h"

namespace quarn::gui {

// Where a job's lines for the window go.
using LogUi = std::function<void(const std::string&)>;

// What a job thread runs on its loop: the whole job that the settings describe. It fails or is
// cancelled as the job does. The window runs the orchestrator; tests hand in their own.
using JobFunction = std::function<runtime::Awaitable<void>(scraper::JobSettings, LogUi)>;

}  // namespace quarn::gui
