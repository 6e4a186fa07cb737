#pragma once

#include <cstdio>
#include <string>

#include "browser/BrowserContext.h"
#include "browser/BrowserError.h"
#include "browser/Page.h"
#include "runtime/Awaitable.h"
#include "runtime/Queue.h"

namespace quarn::bench {

// One worker of the browser driver's floor: loads queued URLs in a page of its own with the
// network-idle wait and reads each page's HTML, nothing else. A page that cannot be loaded
// costs the floor its time, as it costs a crawl, and is not counted.
inline runtime::Awaitable<void> load_pages(browser::BrowserContext& context,
                                           runtime::Queue<std::string>& todo, int& loaded) {
  auto page = co_await context.new_page();
  while (!todo.empty()) {
    std::string url = todo.get_nowait();
    try {
      co_await page->navigate(url, 60000, browser::WaitUntil::NetworkIdle);
      (void)co_await page->content();
      ++loaded;
    } catch (const browser::BrowserError& e) {
      std::fprintf(stderr, "floor: %s\n", e.what());
    }
  }
  co_await page->close();
}

}  // namespace quarn::bench
