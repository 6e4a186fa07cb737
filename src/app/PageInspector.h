#pragma once

#include <functional>
#include <string>

#include "app/PageInspection.h"
#include "browser/BrowserLayer.h"
#include "log/LineSink.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"
#include "settings/CrawlConfig.h"
#include "url/URLHandler.h"

namespace quarn::app {

// Loads one page in headless Chromium the way a crawl loads it (the crawl's context options,
// the same navigation with its fallback, the same content areas and link rules) and keeps
// what the crawl would see, down to the verdict on every anchor.
//
// Runs on the event loop each inspect() is given; each launches and closes a browser of its own.
class PageInspector {
 public:
  using UiLog = log::LineSink;

  PageInspector(settings::CrawlConfig rules, browser::LayerOptions layer_options, UiLog ui_log);

  // Raises BrowserError when the page cannot be loaded, and the document layer's error when
  // its HTML cannot be processed. The browser is closed however it ends.
  runtime::Awaitable<PageInspection> inspect(runtime::EventLoop& loop, std::string url);

 private:
  runtime::Awaitable<PageInspection> load(runtime::EventLoop& loop, browser::Browser& browser,
                                          const std::string& url);

  settings::CrawlConfig rules_;
  browser::LayerOptions layer_options_;
  UiLog ui_log_;
  url::URLHandler url_handler_;
};

}  // namespace quarn::app
