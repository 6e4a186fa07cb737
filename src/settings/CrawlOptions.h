#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarn::settings {

// How a crawl may go beyond its basic rules, each off unless asked for. An absent value is
// not carried by a job, so the defaults file decides it, for the window's jobs too; a front
// end that is asked for an option carries it.
struct CrawlOptions {
  // True keeps every page worker while another still crawls a page whose links may refill the
  // to-do queue, so a crawl from one start URL runs on all of them.
  std::optional<bool> keep_workers;
  // A page whose <link rel="canonical"> names another page of its host is not recorded; that
  // page is offered at the same depth instead.
  std::optional<bool> follow_canonical;
  // A page whose HTML is byte for byte that of a page recorded earlier is not recorded again.
  std::optional<bool> skip_duplicate_content;
  // A URL whose document is already queued is not queued again, so the page limit counts
  // distinct documents rather than every URL ever queued.
  std::optional<bool> exact_page_limit;
  // Milliseconds a network-idle wait may go on after the load event (or DOMContentLoaded when
  // no load event comes) before the page is taken as it stands. Absent: until the time-out.
  std::optional<int> idle_wait_ms;
  // Resource types (of blockable_resource_types()) the browser refuses to load.
  std::optional<std::vector<std::string>> block_resources;
  // Milliseconds each navigation may take. Absent: kPageTimeoutMs.
  std::optional<int> page_timeout;

  static constexpr int kMinPageTimeoutMs = 1000;
  static constexpr int kMaxPageTimeoutMs = 600000;
  static constexpr int kMaxIdleWaitMs = 600000;
  // What block_resources may name: types a page's HTML does not depend on.
  static const std::vector<std::string>& blockable_resource_types() {
    static const std::vector<std::string> types = {"image", "media", "font", "stylesheet"};
    return types;
  }
  static bool is_blockable(const std::string& type) {
    for (const auto& known : blockable_resource_types())
      if (known == type) return true;
    return false;
  }
  // A site's robots.txt, its robots meta tags, X-Robots-Tag headers and rel="nofollow" anchors
  // are obeyed, and its Crawl-delay kept.
  std::optional<bool> respect_robots;
  // The pages a start URL's site lists in its sitemaps are queued after the start URLs.
  std::optional<bool> use_sitemaps;
  // A page the job's crawl state knows is asked for with its validators and counted unchanged
  // when the server says so or its HTML hashes as before: not uploaded again.
  std::optional<bool> incremental;
  // How pages are taken: "always" in the browser, or "auto": a host whose pages the browser
  // and a plain request read alike is fetched without the browser.
  std::optional<std::string> render;
  // True crawls in the full Chromium browser even where its headless shell is installed.
  std::optional<bool> full_browser;

  bool operator==(const CrawlOptions&) const = default;
};

}  // namespace quarn::settings
