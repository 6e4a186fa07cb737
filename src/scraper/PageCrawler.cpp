#include "scraper/PageCrawler.h"

#include <map>
#include <nlohmann/json.hpp>

#include "browser/BrowserError.h"
#include "browser/Page.h"
#include "error/Error.h"
#include "html/Document.h"
#include "log/ConsoleLog.h"
#include "robots/RobotsRules.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "scraper/PlainFetcher.h"
#include "scraper/RobotsGate.h"
#include "scraper/ServedPage.h"
#include "url/Normalization.h"
#include "url/ReferenceResolution.h"
#include "url/UrlError.h"
#include "url/UrlParts.h"
#include "url/VisitIdentity.h"

namespace quarn::scraper {

namespace {

// A navigation that failed because the page's document gate held back one of its requests (a
// redirect hop), not one that ran out of time while a script's navigation was held back.
bool refused_by_gate(const browser::Page& page, const std::exception& failure) {
  auto error = dynamic_cast<const browser::BrowserError*>(&failure);
  return page.refused_document() && error &&
         error->browser_kind() == browser::BrowserError::Kind::NavigationFailed;
}

// The visit identity the crawl state keeps a page under; the URL itself when it cannot be split.
std::string state_identity(const std::string& url) {
  try {
    return url::visit_identity(url);
  } catch (const url::UrlError&) {
    return url;
  }
}

std::string header_of(const browser::Response& response, const char* name) {
  auto found = response.headers.find(name);
  return found == response.headers.end() ? std::string() : found->second;
}

// The rules that decide which links of a page are offered, as one digest.
std::string link_rules_digest(const settings::CrawlConfig& config) {
  nlohmann::json rules = {{"exclude_patterns", config.exclude_patterns},
                          {"exclude_domains", config.exclude_domains},
                          {"allow_cross_domain", config.allow_cross_domain},
                          {"respect_robots", config.respect_robots},
                          {"follow_canonical", config.follow_canonical}};
  for (const auto& [area, selectors] : config.content_selectors) rules["areas"][area] = selectors;
  return ContentFingerprints::hex_digest(rules.dump());
}

// The host whose pages are judged together on whether they need the browser.
std::string host_of(const std::string& url) {
  try {
    return url::split_url(url).host;
  } catch (const url::UrlError&) {
    return url;
  }
}

// Where a plainly taken page's relative links lead: its first <base href> resolved against its
// address, as the browser sets document.baseURI, else the address.
DocumentBase plain_base(const std::string& address, const std::string& base_href) {
  DocumentBase base;
  base.address = address;
  base.base_url = address;
  if (base_href.empty()) return base;
  try {
    base.base_url = url::resolve_reference(address, base_href);
  } catch (const url::UrlError&) {
    // An unreadable <base href> changes nothing for the browser either.
  }
  return base;
}

// The validators the state kept, as the headers that ask whether the page changed since.
std::map<std::string, std::string> conditional_headers(
    const std::optional<state::PageState>& kept) {
  std::map<std::string, std::string> headers;
  if (!kept) return headers;
  if (!kept->etag.empty()) headers["If-None-Match"] = kept->etag;
  if (!kept->last_modified.empty()) headers["If-Modified-Since"] = kept->last_modified;
  return headers;
}

}  // namespace

PageCrawler::PageCrawler(const settings::CrawlConfig& config, double rate_limit_pause,
                         const url::URLHandler& url_handler, CrawlStats& stats,
                         LinkIntake on_found_links, UiLog ui_log, PageFailureSink on_failed,
                         RobotsGate* robots_gate, state::ChangeTracker* changes,
                         PlainFetcher* plain)
    : config_(config),
      rate_limit_pause_(rate_limit_pause),
      stats_(stats),
      on_found_links_(std::move(on_found_links)),
      ui_log_(ui_log),
      on_failed_(std::move(on_failed)),
      extractor_(config, url_handler, ui_log),
      robots_gate_(robots_gate),
      changes_(changes),
      plain_(plain),
      link_rules_(changes ? link_rules_digest(config) : std::string()) {}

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
  ui_log_(text, log::LineKind::Failure);
  if (on_failed_) on_failed_(PageFailure{url, status, std::nullopt, std::nullopt});
  return true;
}

runtime::Awaitable<PageOutcome> PageCrawler::crawl(browser::Page& page, std::string url,
                                                   int cur_depth) {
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
    browser::Page& page, std::string url, std::chrono::milliseconds timeout, NavigationTurn turn) {
  const int timeout_ms = static_cast<int>(timeout.count());
  std::exception_ptr idle_timeout;
  std::string idle_failure;
  try {
    if (turn) co_await turn();
    auto response = co_await page.navigate(url, timeout_ms, browser::WaitUntil::NetworkIdle);
    if (response && response->kept_navigating_ms > 0) {
      // One document however often it loads itself again: another navigation, or another
      // attempt, would only watch it do so for as long.
      log::scraper_log.warning("Page kept navigating to itself for " +
                               std::to_string(response->kept_navigating_ms) +
                               "ms, taking it as it stands: " + url);
    }
    co_return response;
  } catch (const browser::BrowserError& e) {
    if (refused_by_gate(page, e)) throw;
    if (e.browser_kind() == browser::BrowserError::Kind::Timeout)
      idle_timeout = std::current_exception();
    idle_failure = e.what();
  } catch (const Error& e) {
    idle_failure = e.what();
  }
  if (idle_timeout && page.parsed_document_response()) {
    // Parsed, and its network never rested (frames within frames, polling): the lighter wait
    // would give no more, and a second navigation would load it all over again. A renderer
    // that does not answer fails the attempt instead, so that the next one gets a new tab.
    if (!co_await page.responds_within(kBusyPageGrace)) std::rethrow_exception(idle_timeout);
    log::scraper_log.debug_with([&] {
      return "Network not idle within " + std::to_string(timeout_ms) +
             "ms, taking the parsed page as it stands: " + url;
    });
    co_return page.parsed_document_response();
  }
  // Mostly the network-idle wait running out; the lighter wait gets its own chance.
  log::scraper_log.debug_with(
      [&] { return "Networkidle timeout, falling back to domcontentloaded: " + idle_failure; });
  if (turn) co_await turn();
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

RobotsDirectives PageCrawler::directives_of(std::vector<std::string> meta,
                                            const std::optional<browser::Response>& response) {
  RobotsDirectives found;
  found.meta = std::move(meta);
  for (const auto& content : found.meta) found.page.add_meta(content);
  if (found.page.noindex) found.noindex_by = "robots meta noindex";
  if (response) {
    if (auto header = response->headers.find("x-robots-tag"); header != response->headers.end()) {
      found.header = header->second;
      found.page.add_header(header->second);
    }
  }
  if (found.page.noindex && found.noindex_by.empty()) found.noindex_by = "X-Robots-Tag noindex";
  return found;
}

runtime::Awaitable<RobotsDirectives> PageCrawler::robots_directives(
    browser::Page& page, const std::optional<browser::Response>& response) {
  browser::json contents = co_await page.evaluate(
      "Array.from(document.querySelectorAll('meta[name][content]')).filter(m => { const n = "
      "m.getAttribute('name').trim().toLowerCase(); return n === 'robots' || n === '" +
      std::string(robots::kProductToken) + "'; }).map(m => m.getAttribute('content'))");
  std::vector<std::string> meta;
  if (contents.is_array()) {
    for (const auto& content : contents)
      if (content.is_string()) meta.push_back(content.get<std::string>());
  }
  co_return directives_of(std::move(meta), response);
}

runtime::Awaitable<std::string> PageCrawler::canonical_url(browser::Page& page) {
  browser::json value = co_await page.evaluate(
      "(() => { const link = document.querySelector('link[rel~=\"canonical\" i][href]'); "
      "return link ? link.href : ''; })()");
  co_return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<std::string> PageCrawler::other_canonical(const std::string& canonical,
                                                        const std::string& url,
                                                        const std::string& address) const {
  if (canonical.empty()) return std::nullopt;
  try {
    const std::string identity = url::visit_identity(canonical);
    // The page itself, under the address it was asked for or the one it was redirected to.
    for (const std::string* own : {&url, &address})
      if (!own->empty() && url::visit_identity(*own) == identity) return std::nullopt;
    if (url::split_url(url::normalize_url(canonical)).host !=
        url::split_url(url::normalize_url(url)).host)
      return std::nullopt;
    return url::normalize_url(canonical);
  } catch (const url::UrlError&) {
    return std::nullopt;  // a canonical URL that cannot be read names nothing
  }
}

runtime::Awaitable<std::optional<browser::Response>> PageCrawler::load(
    browser::Page& page, const std::string& url, std::optional<PageSkip>& refused) {
  NavigationTurn turn;
  if (robots_gate_) turn = [this, &url] { return robots_gate_->wait_turn(url); };
  // Each round learns the robots.txt of one more origin that a redirect led to.
  for (int round = 0;; ++round) {
    std::optional<browser::RefusedDocument> held;
    try {
      co_return co_await navigate_with_fallback(page, url, config_.page_timeout, turn);
    } catch (const browser::BrowserError& e) {
      if (!robots_gate_ || !refused_by_gate(page, e)) throw;
      held = page.refused_document();
      if (held->verdict == browser::DocumentVerdict::Unknown && round >= kRedirectOrigins) throw;
    }
    if (held->verdict == browser::DocumentVerdict::Unknown &&
        co_await robots_gate_->allows(held->url))
      continue;
    refused = PageSkip{SkipReason::RobotsTxt, "robots.txt (redirected to " + held->url + ")"};
    co_return std::nullopt;
  }
}

runtime::Awaitable<std::optional<PageOutcome>> PageCrawler::without_page(
    const std::optional<browser::Response>& response, const std::string& url) {
  if (!response) co_return std::nullopt;
  if (report_http_error(response->status, url)) {
    if (response->status == 429) co_await runtime::sleep_for(rate_limit_pause_);
    co_return PageOutcome{};
  }
  if (!response->body_error.empty()) {
    // Waiting longer would change nothing: what arrived is all there will be.
    log::scraper_log.warning("Document body cut short (" + response->body_error +
                             "), taking the part that arrived: " + url);
  }
  if (response->taken_before_idle) {
    log::scraper_log.debug_with([&] {
      return "Network not idle within the idle wait, taking the page as it stands: " + url;
    });
  }
  if (!response->renders_as_page())
    co_return PageOutcome::skip(SkipReason::NotAPage, response->not_a_page_reason());
  co_return std::nullopt;
}

runtime::Awaitable<std::optional<std::string>> PageCrawler::followed_canonical(
    browser::Page& page, const std::string& url, const DocumentBase& base) {
  if (!config_.follow_canonical) co_return std::nullopt;
  co_return followed_canonical(co_await canonical_url(page), url, base);
}

std::optional<std::string> PageCrawler::followed_canonical(const std::string& named,
                                                           const std::string& url,
                                                           const DocumentBase& base) const {
  auto canonical = other_canonical(named, url, base.address);
  // Exactly the rules an ordinary link to it would pass: never a way into an excluded area.
  if (canonical && !extractor_.keeps_internal(*canonical, url, base)) return std::nullopt;
  return canonical;
}

bool PageCrawler::claim_content(const PageResult& record) {
  return !config_.skip_duplicate_content ||
         fingerprints_.claim(ContentFingerprints::digest(record.content));
}

runtime::Awaitable<void> PageCrawler::complete_record(browser::Page& page, PageResult& result,
                                                      bool rendered) {
  // A page taken plainly has its title and address from its answer already.
  if (rendered) {
    result.metadata.title = co_await page.title();
    result.metadata.url = co_await page.url();
  }
  result.crawl_timestamp = runtime::now();
}

state::PageState PageCrawler::page_state(const std::string& url, const browser::Response* response,
                                         const std::string& address,
                                         const std::vector<std::string_view>& offered,
                                         const std::string& link_rules) {
  state::PageState fresh;
  fresh.identity = state_identity(url);
  fresh.url = address.empty() ? url : address;
  if (response) {
    fresh.status = response->status;
    fresh.etag = header_of(*response, "etag");
    fresh.last_modified = header_of(*response, "last-modified");
  }
  fresh.links.assign(offered.begin(), offered.end());
  fresh.link_rules = link_rules;
  return fresh;
}

runtime::Awaitable<PageOutcome> PageCrawler::unchanged_page(const std::string& url, int cur_depth,
                                                            state::PageState kept,
                                                            const browser::Response& answer) {
  std::vector<std::string_view> links(kept.links.begin(), kept.links.end());
  co_await on_found_links_(std::move(links), cur_depth + 1, url);
  kept.status = answer.status;
  // A 304 may carry the validators anew; those it leaves out stand.
  if (auto etag = header_of(answer, "etag"); !etag.empty()) kept.etag = etag;
  if (auto date = header_of(answer, "last-modified"); !date.empty()) kept.last_modified = date;
  PageResult result;
  result.url = url;
  result.metadata.url = kept.url;
  result.crawl_timestamp = runtime::now();
  result.state = std::move(kept);
  result.change = state::PageChange::Unchanged;
  co_return PageOutcome::recorded(std::move(result));
}

runtime::Awaitable<PageOutcome> PageCrawler::load_and_process(browser::Page& page,
                                                              const std::string& url,
                                                              int cur_depth) {
  std::optional<state::PageState> kept;
  if (changes_) {
    kept = changes_->known(state_identity(url));
    // Links kept under other rules would not be those the page offers now.
    if (kept && kept->link_rules != link_rules_) kept.reset();
  }
  const RenderWay way = plain_ ? render_choice_.next_way(host_of(url)) : RenderWay::Browser;
  if (way == RenderWay::Plain) {
    if (auto outcome = co_await plain_page(page, url, cur_depth, kept))
      co_return std::move(*outcome);
  }
  co_return co_await rendered_page(page, url, cur_depth, std::move(kept), way == RenderWay::Both);
}

std::optional<PageCrawler::PlainReading> PageCrawler::read_plainly(
    const PlainAnswer& answer, const std::string& url, std::string& needs_browser) const {
  PlainReading reading;
  // One tree for what the page says of itself and for its areas' text.
  html::Document document(answer.html);
  reading.served = ServedPage::read(document);
  if (reading.served.has_noscript) {
    needs_browser = "it has a <noscript>";
    return std::nullopt;
  }
  if (reading.served.has_meta_refresh) {
    needs_browser = "it has a meta refresh";
    return std::nullopt;
  }
  reading.text = content_area_text(document, config_.content_selectors);
  if (reading.text.empty()) {
    needs_browser = "its content areas are empty without scripts";
    return std::nullopt;
  }
  reading.base = plain_base(answer.response.url, reading.served.base_href);
  reading.links = extractor_.analyse(answer.html, url, reading.base, AnchorVerdicts::Drop).links;
  return reading;
}

runtime::Awaitable<std::optional<PageOutcome>> PageCrawler::plain_page(
    browser::Page& page, const std::string& url, int cur_depth,
    const std::optional<state::PageState>& kept) {
  if (robots_gate_) co_await robots_gate_->wait_turn(url);
  PlainAnswer answer =
      co_await plain_->fetch(page, url, config_.page_timeout, conditional_headers(kept));
  if (answer.refused_redirect) {
    co_return PageOutcome::skip(SkipReason::RobotsTxt,
                                "robots.txt (redirected to " + *answer.refused_redirect + ")");
  }
  std::string needs_browser = answer.needs_browser;
  std::optional<PlainReading> reading;
  if (needs_browser.empty()) {
    if (kept && answer.response.status == 304)
      co_return co_await unchanged_page(url, cur_depth, *kept, answer.response);
    // An HTTP error or a file that is no page: the answer alone decides, as in the browser.
    if (!answer.is_page()) co_return co_await without_page(answer.response, url);
    reading = read_plainly(answer, url, needs_browser);
  }
  if (!reading) {
    log::scraper_log.debug_with(
        [&] { return "Taking " + url + " in the browser: " + needs_browser; });
    co_return std::nullopt;
  }
  TakenPage taken;
  taken.result.url = url;
  taken.result.content = std::move(answer.html);
  taken.result.links = std::move(reading->links);
  taken.result.metadata.title = std::move(reading->served.title);
  taken.result.metadata.url = answer.response.url;
  taken.base = std::move(reading->base);
  if (config_.follow_canonical && !reading->served.canonical_href.empty()) {
    std::string named;
    try {
      named = url::resolve_reference(taken.base.base_url, reading->served.canonical_href);
    } catch (const url::UrlError&) {
      // A canonical link that cannot be read names nothing.
    }
    taken.canonical = followed_canonical(named, url, taken.base);
  }
  taken.response = std::move(answer.response);
  if (config_.respect_robots)
    taken.robots = directives_of(std::move(reading->served.robots_meta), taken.response);
  co_return co_await finish(page, std::move(taken), cur_depth, false);
}

runtime::Awaitable<void> PageCrawler::compare_plainly(browser::Page& page, const std::string& url,
                                                      const PageResult& rendered) {
  std::string what;
  try {
    if (robots_gate_) co_await robots_gate_->wait_turn(url);
    PlainAnswer answer = co_await plain_->fetch(page, url, config_.page_timeout);
    // A page only the browser can take, either way, tells nothing of its host's other pages.
    if (answer.refused_redirect || !answer.needs_browser.empty()) co_return;
    if (!answer.is_page()) {
      what = "a plain request was answered with status " + std::to_string(answer.response.status);
    } else {
      std::string needs_browser;
      auto reading = read_plainly(answer, url, needs_browser);
      if (!reading) co_return;
      AreaReading in_browser{rendered.links,
                             content_area_text(rendered.content, config_.content_selectors)};
      what = reading_difference(in_browser,
                                AreaReading{std::move(reading->links), std::move(reading->text)})
                 .value_or("");
    }
  } catch (const runtime::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    what = std::string("the plain request failed: ") + e.what();
  }
  const std::string host = host_of(url);
  if (what.empty()) {
    render_choice_.agreed(host);
    co_return;
  }
  if (!render_choice_.differed(host)) co_return;
  stats_.render_fallbacks.push_back({host, url, what});
  ui_log_("Taking every page of " + host + " in the browser: " + url +
              " reads otherwise without it (" + what + ")",
          log::LineKind::Info);
}

runtime::Awaitable<PageOutcome> PageCrawler::rendered_page(browser::Page& page,
                                                           const std::string& url, int cur_depth,
                                                           std::optional<state::PageState> kept,
                                                           bool compare) {
  if (changes_) co_await page.request_next_document_with(conditional_headers(kept));
  std::optional<PageSkip> refused;
  std::optional<browser::Response> response = co_await load(page, url, refused);
  if (refused) co_return PageOutcome::skip(refused->reason, std::move(refused->detail));
  if (kept && response && response->status == 304)
    co_return co_await unchanged_page(url, cur_depth, std::move(*kept), *response);
  if (auto outcome = co_await without_page(response, url)) co_return std::move(*outcome);

  TakenPage taken;
  taken.result.url = url;
  taken.result.content = co_await page.content();
  // The browser's own base rather than the <base> parsed from the HTML: it has already applied
  // the redirects and the document's first <base href> (relative, or set by script) exactly as
  // it resolves the links for a person clicking them.
  taken.base.base_url = co_await page.base_url();
  if (response) taken.base.address = response->url;
  taken.canonical = co_await followed_canonical(page, url, taken.base);
  if (config_.respect_robots) taken.robots = co_await robots_directives(page, response);
  taken.response = std::move(response);
  // The HTML is held once, in the record; the parser reads it in place.
  taken.result.links =
      extractor_.analyse(taken.result.content, url, taken.base, AnchorVerdicts::Drop).links;
  if (compare) co_await compare_plainly(page, url, taken.result);
  co_return co_await finish(page, std::move(taken), cur_depth, true);
}

runtime::Awaitable<PageOutcome> PageCrawler::finish(browser::Page& page, TakenPage taken,
                                                    int cur_depth, bool rendered) {
  PageResult& result = taken.result;
  if (plain_) result.rendered = rendered;
  const robots::PageDirectives& directives = taken.robots.page;
  const auto& response = taken.response;
  // The links are queued before the record reaches the result queue; a page that names its
  // canonical page offers its links too, so that they are not lost should that page fail.
  std::vector<std::string_view> offered;
  if (!directives.nofollow) offered = extractor_.found_links(result.links);
  if (changes_)
    result.state = page_state(result.url, response ? &*response : nullptr, taken.base.address,
                              offered, link_rules_);
  if (!directives.nofollow) co_await on_found_links_(std::move(offered), cur_depth + 1, result.url);
  // Its links are followed all the same: noindex keeps a page out of the index, not its links.
  if (directives.noindex)
    co_return PageOutcome::skip(SkipReason::RobotsMeta, taken.robots.noindex_by);

  if (taken.canonical) {
    // Judged a copy or not once the canonical page's visit has ended: the scheduler's part.
    co_await complete_record(page, result, rendered);
    co_return PageOutcome::recorded(std::move(result), std::move(taken.canonical));
  }
  // Judged after the intake: a copy under another address may resolve its relative links
  // elsewhere, and those are still worth following.
  std::optional<ContentFingerprints::Digest> claimed;
  if (config_.skip_duplicate_content) {
    auto digest = ContentFingerprints::digest(result.content);
    if (!fingerprints_.claim(digest)) {
      co_return PageOutcome::skip(SkipReason::DuplicateContent, "same content as a page before");
    }
    claimed = digest;
  }
  try {
    co_await complete_record(page, result, rendered);
  } catch (...) {
    // The attempt fails: its retry must not take the page for a copy of itself.
    if (claimed) fingerprints_.release(*claimed);
    throw;
  }
  co_return PageOutcome::recorded(std::move(result));
}

}  // namespace quarn::scraper
