#include "scraper/PageCrawler.h"

#include "browser/BrowserError.h"
#include "browser/Page.h"
#include "error/Error.h"
#include "log/ConsoleLog.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"

namespace quarn::scraper {

PageCrawler::PageCrawler(const CrawlRules& rules, const url::URLHandler& url_handler,
                         CrawlStats& stats, LinkIntake on_found_links, UiLog ui_log,
                         PageFailureSink on_failed)
    : rules_(rules),
      stats_(stats),
      on_found_links_(std::move(on_found_links)),
      ui_log_(ui_log),
      on_failed_(std::move(on_failed)),
      extractor_(rules, url_handler, ui_log) {}

bool PageCrawler::report_http_error(int status, const std::string& url) {
  std::string text;
  std::string counter;
  if (status == 404) {
    text = "Page not found (404): " + url;
    counter = "404";
  } else if (status == 403) {
    text = "Access forbidden (403): " + url;
    counter = "403";
  } else if (status == 429) {
    text = "Rate limited (429): " + url;
    counter = "429";
  } else if (status >= 500) {
    text = "Server error (" + std::to_string(status) + "): " + url;
    counter = "500";
  } else if (status >= 400) {
    text = "Client error (" + std::to_string(status) + "): " + url;
    counter = "other";
  } else {
    return false;
  }
  log::scraper_log.warning(text);
  stats_.errors[counter] += 1;
  ui_log_(text);
  if (on_failed_) on_failed_(PageFailure{url, status, std::nullopt});
  return true;
}

runtime::Awaitable<std::optional<PageResult>> PageCrawler::crawl(browser::Page& page,
                                                                 std::string url, int cur_depth) {
  try {
    co_return co_await load_and_process(page, url, cur_depth);
  } catch (const runtime::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    log::scraper_log.error("Error crawling " + url + ": " + e.what());
    throw;
  }
}

runtime::Awaitable<std::optional<browser::Response>> PageCrawler::navigate_with_fallback(
    browser::Page& page, std::string url, int timeout_ms) {
  try {
    co_return co_await page.navigate(url, timeout_ms, browser::WaitUntil::NetworkIdle);
  } catch (const Error& e) {
    // Mostly the network-idle wait running out; the lighter wait gets its own chance.
    log::scraper_log.debug_with([&] {
      return std::string("Networkidle timeout, falling back to domcontentloaded: ") + e.what();
    });
  }
  try {
    co_return co_await page.navigate(url, timeout_ms, browser::WaitUntil::DomContentLoaded);
  } catch (const browser::BrowserError& e) {
    // A server that sends less than the Content-Length it announced and holds the connection
    // open leaves the document loading for good: its answer has arrived, what came of the body
    // is parsed and shown, and more attempts would only wait the same way again. Such a page
    // (committed, its body still arriving after both waits) is taken as it stands, once,
    // rather than failing three times over. A page whose body did arrive but that the browser
    // is still busy with fails as any other time-out does.
    auto committed = page.partial_document_response();
    if (e.browser_kind() != browser::BrowserError::Kind::Timeout || !committed) throw;
    log::scraper_log.warning("Document still loading after " + std::to_string(timeout_ms) +
                             "ms, taking the part that arrived: " + url);
    co_return committed;
  }
}

runtime::Awaitable<std::optional<PageResult>> PageCrawler::load_and_process(browser::Page& page,
                                                                            const std::string& url,
                                                                            int cur_depth) {
  std::optional<browser::Response> response =
      co_await navigate_with_fallback(page, url, rules_.page_timeout);

  if (response && report_http_error(response->status, url)) {
    if (response->status == 429) co_await runtime::sleep_for(rules_.rate_limit_pause);
    co_return std::nullopt;
  }

  PageResult result;
  result.url = url;
  result.content = co_await page.content();
  // The browser's own base rather than the <base> parsed from the HTML: it has already applied
  // the redirects and the document's first <base href> (relative, or set by script) exactly as
  // it resolves the links for a person clicking them.
  DocumentBase base;
  base.base_url = co_await page.base_url();
  if (response) base.address = response->url;
  // The HTML is held once, in the record; the parser reads it in place.
  PageLinksAnalysis analysis = extractor_.analyse(result.content, url, base, AnchorVerdicts::Drop);
  result.links = std::move(analysis.links);

  // The links are queued before the record reaches the result queue.
  co_await on_found_links_(extractor_.found_links(result.links), cur_depth + 1);

  result.metadata.title = co_await page.title();
  result.metadata.url = co_await page.url();
  result.crawl_timestamp = runtime::now();
  co_return result;
}

}  // namespace quarn::scraper
