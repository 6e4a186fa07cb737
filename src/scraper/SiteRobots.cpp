#include "scraper/SiteRobots.h"

#include <algorithm>
#include <cmath>

#include "browser/BrowserContext.h"
#include "browser/BrowserError.h"
#include "log/ConsoleLog.h"
#include "runtime/Clock.h"
#include "text/Decimals.h"
#include "url/ReferenceResolution.h"
#include "url/UrlError.h"
#include "url/UrlParts.h"

namespace quarn::scraper {

namespace {

// The host of an origin_of text, port included.
std::string host_of_origin(const std::string& origin) {
  const size_t start = origin.find("://");
  return start == std::string::npos ? std::string() : origin.substr(start + 3);
}

// A site's file is read from that site alone, since the tab sends the crawl's cookies wherever
// it is pointed: a redirect may move it from http to https, not to another host or port (an
// intranet address, say) nor to a scheme the tab would open otherwise.
browser::RedirectCheck on_the_host_of(const std::string& url) {
  return [host = host_of_origin(SiteRobots::origin_of(url))](
             const std::string& from, const std::string& location) -> std::optional<std::string> {
    std::string target;
    try {
      target = url::resolve_reference(from, location);
      const std::string origin = SiteRobots::origin_of(target);
      const bool web = origin.starts_with("http://") || origin.starts_with("https://");
      if (web && host_of_origin(origin) == host) return std::nullopt;
    } catch (const url::UrlError&) {
      target = location;
    }
    return "a redirect off the site to " + target.substr(0, 200) + " was not followed";
  };
}

}  // namespace

SiteRobots::SiteRobots(browser::BrowserContext& context, RobotsUse use)
    : context_(context), use_(use) {}

std::string SiteRobots::origin_of(const std::string& url) {
  url::UrlParts parts = url::split_url(url);
  std::string host = parts.host;
  if (size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (host.empty()) return {};
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return parts.scheme + "://" + host;
}

runtime::Awaitable<browser::FetchedFile> SiteRobots::fetch_locked(const std::string& url,
                                                                  size_t max_bytes,
                                                                  int timeout_ms) {
  if (page_ && (page_->has_crashed() || page_->is_closed())) {
    std::unique_ptr<browser::Page> lost = std::move(page_);
    co_await lost->close();
  }
  if (!page_) page_ = co_await context_.new_page();
  co_return co_await page_->fetch_file(url, max_bytes, timeout_ms, on_the_host_of(url));
}

runtime::Awaitable<runtime::Semaphore::Guard> SiteRobots::robots_turn() {
  ++robots_waiting_;
  struct Counted {
    SiteRobots& robots;
    ~Counted() {
      if (--robots.robots_waiting_ == 0) robots.robots_waited_.notify_all();
    }
  } counted{*this};
  co_return co_await lock_.scoped();
}

runtime::Awaitable<browser::FetchedFile> SiteRobots::fetch(std::string url, size_t max_bytes,
                                                           double until) {
  // Pages wait for robots.txt, nothing waits for a sitemap; and the lock, free again, goes to
  // whoever asks first, so a run of sitemaps would otherwise keep a robots.txt out for all of it.
  while (robots_waiting_ > 0) co_await robots_waited_.wait();
  auto guard = co_await lock_.scoped();
  // Counted once the tab is free: a robots.txt read before this one took its own time.
  const double left_ms = std::ceil((until - runtime::now()) * 1000);
  const int timeout_ms = static_cast<int>(std::clamp<double>(left_ms, 1, kFetchTimeoutMs));
  co_return co_await fetch_locked(url, max_bytes, timeout_ms);
}

runtime::Awaitable<robots::RobotsRules> SiteRobots::read_robots(const std::string& origin) {
  const std::string address = origin + "/robots.txt";
  std::string failure;
  try {
    browser::FetchedFile file =
        co_await fetch_locked(address, robots::kMaxRobotsBytes, kFetchTimeoutMs);
    if (file.status >= 200 && file.status < 300) co_return robots::RobotsRules::parse(file.body);
    if (file.status < 500) {
      // No file (4xx), or a redirect that led nowhere: nothing is asked of robots.
      log::scraper_log.debug_with([&] {
        return "No robots.txt at " + origin + " (HTTP " + std::to_string(file.status) + ")";
      });
      co_return robots::RobotsRules::allow_all();
    }
    failure = "HTTP " + std::to_string(file.status);
  } catch (const browser::BrowserError& e) {
    failure = e.what();
  }
  // A server error says nothing of what the site allows: nothing is taken for allowed.
  if (use_ == RobotsUse::Obey) {
    log::scraper_log.warning("robots.txt of " + origin + " could not be read (" + failure +
                             "): no page of that host will be loaded");
  } else {
    log::scraper_log.debug("robots.txt of " + origin + " could not be read (" + failure + ")");
  }
  co_return robots::RobotsRules::disallow_all();
}

runtime::Awaitable<std::shared_ptr<const robots::RobotsRules>> SiteRobots::rules_for(
    std::string url) {
  const std::string origin = origin_of(url);
  // A URL without a host has no site to ask, and a file: or chrome: address is no web site:
  // the tab is never pointed at it.
  if (!origin.starts_with("http://") && !origin.starts_with("https://"))
    co_return std::make_shared<const robots::RobotsRules>();
  if (auto it = rules_.find(origin); it != rules_.end()) co_return it->second;
  auto guard = co_await robots_turn();
  // Another task may have read it while this one waited for the lock.
  if (auto it = rules_.find(origin); it != rules_.end()) co_return it->second;
  auto rules = std::make_shared<const robots::RobotsRules>(co_await read_robots(origin));
  if (auto delay = rules->crawl_delay();
      delay && *delay > kMaxCrawlDelay && use_ == RobotsUse::Obey)
    log::scraper_log.warning("robots.txt of " + origin + " asks for a Crawl-delay of " +
                             text::two_decimals(*delay) + " s; waiting " +
                             text::two_decimals(kMaxCrawlDelay) + " s between its pages");
  rules_[origin] = rules;
  co_return rules;
}

std::shared_ptr<const robots::RobotsRules> SiteRobots::known_rules(const std::string& url) const {
  const std::string origin = origin_of(url);
  if (origin.empty()) return std::make_shared<const robots::RobotsRules>();
  auto it = rules_.find(origin);
  return it == rules_.end() ? nullptr : it->second;
}

runtime::Awaitable<void> SiteRobots::wait_turn(std::string url) {
  auto rules = co_await rules_for(url);
  auto delay = rules->crawl_delay();
  if (!delay || *delay <= 0) co_return;
  const double gap = std::min(*delay, kMaxCrawlDelay);
  const std::string origin = origin_of(url);
  const double now = runtime::now();
  auto [it, first] = next_start_.try_emplace(origin, now);
  const double start = std::max(now, it->second);
  it->second = start + gap;
  if (start > now) co_await runtime::sleep_for(start - now);
}

runtime::Awaitable<void> SiteRobots::close() {
  if (!page_) co_return;
  std::unique_ptr<browser::Page> page = std::move(page_);
  co_await page->close();
}

}  // namespace quarn::scraper
