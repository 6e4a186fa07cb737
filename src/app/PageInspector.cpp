#include "app/PageInspector.h"

#include "browser/BrowserError.h"
#include "error/Error.h"
#include "log/ConsoleLog.h"
#include "runtime/Finally.h"
#include "scraper/PageCrawler.h"
#include "scraper/SiteRobots.h"

namespace quarn::app {

PageInspector::PageInspector(settings::CrawlConfig rules, browser::LayerOptions layer_options,
                             UiLog ui_log)
    : rules_(std::move(rules)),
      layer_options_(std::move(layer_options)),
      ui_log_(std::move(ui_log)) {}

runtime::Awaitable<PageInspection> PageInspector::inspect(runtime::EventLoop& loop,
                                                          std::string url) {
  browser::BrowserLayer layer(layer_options_);
  std::unique_ptr<browser::Browser> browser = co_await layer.launch(browser::Visibility::Headless);

  // Closing awaits, which no handler may do: the helper keeps the failure and closes first.
  co_return co_await runtime::finally(
      loop, load(loop, *browser, url), [&]() -> runtime::Awaitable<void> {
        try {
          co_await browser->close();
        } catch (const Error& e) {
          // The layer kills what is left of the browser when it goes.
          log::scraper_log.warning(std::string("Error closing the browser: ") + e.what());
        }
      });
}

runtime::Awaitable<PageInspection> PageInspector::load(runtime::EventLoop& loop,
                                                       browser::Browser& browser,
                                                       const std::string& url) {
  // The crawl's fixed context options are the defaults.
  auto context = co_await browser.new_context();
  auto page = co_await context->new_page();

  PageInspection inspection;
  inspection.url = url;

  std::optional<browser::Response> response =
      co_await scraper::PageCrawler::navigate_with_fallback(*page, url, rules_.page_timeout);

  if (response) inspection.status = response->status;
  inspection.http_error = response && response->status >= 400;
  if (!inspection.http_error) {
    std::string html = co_await page->content();
    scraper::DocumentBase base;
    base.base_url = co_await page->base_url();
    if (response) base.address = response->url;
    scraper::LinkExtractor extractor(rules_, url_handler_, ui_log_);
    inspection.analysis = extractor.analyse(html, url, base);
    inspection.canonical_url = co_await scraper::PageCrawler::canonical_url(*page);
  }
  if (rules_.respect_robots) {
    // The site's robots.txt, fetched as a crawl fetches it: through a tab of the same context.
    scraper::SiteRobots site(*context, scraper::RobotsUse::Obey);
    auto robots = co_await runtime::finally(
        loop, site.rules_for(url), [&]() -> runtime::Awaitable<void> { co_await site.close(); });
    auto describe = [](const robots::RobotsVerdict& verdict) {
      std::string text = verdict.allowed ? "allowed" : "disallowed";
      if (verdict.rule) text += " by " + verdict.rule->describe();
      return text;
    };
    RobotsInspection found;
    found.page_rule = describe(robots->verdict(url));
    found.directives = co_await scraper::PageCrawler::robots_directives(*page, response);
    for (const auto& anchor : inspection.analysis.anchors)
      found.anchor_rules.push_back(anchor.normalized ? describe(robots->verdict(*anchor.normalized))
                                                     : std::string());
    inspection.robots = std::move(found);
  }
  inspection.title = co_await page->title();
  // For an error answer without a body the browser shows an error page of its own, whose
  // address says nothing; the answer's own URL is what the user needs then.
  inspection.final_url = inspection.http_error ? response->url : co_await page->url();

  co_await page->close();
  co_await context->close();
  co_return inspection;
}

}  // namespace quarn::app
