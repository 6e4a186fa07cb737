/*
 * Collects the pages that the start URLs' sites list in their sitemaps and passes them on in
 * batches to the crawl's queue. offer_pages drives it with a first-in, first-out queue of files:
 * named_sitemaps fills it, read fetches and parses one file at a time, and an index puts its
 * entries at the back while a page list goes through admitted_pages to the sink. Requests go
 * through SiteRobots, which shares its tab between robots.txt and sitemaps. The steps share
 * deadline_, set before anything is requested, and listed_, which keeps a page found in two
 * sitemaps from being offered twice.
 */
#include "scraper/SitemapSeeder.h"

#include "browser/BrowserError.h"
#include "log/ConsoleLog.h"
#include "robots/Gunzip.h"
#include "runtime/Clock.h"
#include "scraper/LinkRules.h"
#include "scraper/SiteRobots.h"
#include "text/Decimals.h"
#include "url/URLHandler.h"

namespace quarn::scraper {

namespace {

// Sitemaps come as XML, or gzip-compressed XML (then often labelled as any binary file).
bool sitemap_type(std::string type) {
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Parameters are cut off so that the exact comparison below can match:
  // "application/octet-stream; charset=binary" becomes "application/octet-stream". Without a ';'
  // the whole text stays.
  type = type.substr(0, type.find(';'));
  return type.empty() || type.find("xml") != std::string::npos ||
         type.find("gzip") != std::string::npos || type == "application/octet-stream";
}

void warn(const std::string& url, const std::string& why) {
  log::scraper_log.warning("Sitemap " + url + " skipped: " + why);
}

// The web origin of a URL as the crawl compares them (host in lower case, no default port);
// empty for a URL that cannot be read or is no http or https address.
std::string web_origin(const url::URLHandler& url_handler, const std::string& url) {
  std::string origin;
  try {
    origin = SiteRobots::origin_of(url_handler.normalize_url(url));
  } catch (const std::exception&) {
    return {};
  }
  if (!origin.starts_with("http://") && !origin.starts_with("https://")) return {};
  return origin;
}

}  // namespace

SitemapSeeder::SitemapSeeder(SiteRobots& robots, const settings::CrawlConfig& config,
                             const url::URLHandler& url_handler)
    : robots_(robots), config_(config), url_handler_(url_handler) {}

bool SitemapSeeder::out_of_time() {
  if (runtime::now() < deadline_) return false;
  // late_ keeps this to one line, since the loops of several methods ask again after the limit has
  // passed.
  if (!late_)
    log::scraper_log.warning("Sitemap reading took longer than " + text::two_decimals(time_limit_) +
                             " s: the sitemaps not yet read are dropped");
  late_ = true;
  return true;
}

runtime::Awaitable<bool> SitemapSeeder::admitted(const std::string& page,
                                                 const std::string& start_url) {
  if (web_origin(url_handler_, page).empty()) co_return false;
  const std::string domain = get_base_domain(page);
  if (domain.empty()) co_return false;
  if (domain != get_base_domain(start_url)) {
    if (!config_.allow_cross_domain || config_.exclude_domains.count(domain)) co_return false;
  } else if (!is_valid_internal_link(page, start_url, config_.exclude_patterns)) {
    co_return false;
  }
  // Asked last because rules_for may have to fetch the robots.txt of an origin not met before; a
  // page refused by the checks above costs no request.
  if (config_.respect_robots && !(co_await robots_.rules_for(page))->allows(page)) co_return false;
  co_return true;
}

runtime::Awaitable<std::deque<SitemapSeeder::File>> SitemapSeeder::named_sitemaps(
    const std::vector<std::string>& start_urls) {
  std::deque<File> files;
  std::set<std::string> origins;
  for (const auto& start : start_urls) {
    // The scheduler reports a start URL it cannot read; a site of another kind has no sitemaps.
    const std::string origin = web_origin(url_handler_, start);
    if (origin.empty() || !origins.insert(origin).second) continue;
    if (out_of_time()) break;
    auto rules = co_await robots_.rules_for(origin + "/");
    if (rules->sitemaps().empty()) files.push_back({origin + "/sitemap.xml", 0, origin});
    for (const auto& sitemap : rules->sitemaps()) files.push_back({sitemap, 0, origin});
  }
  co_return files;
}

// Each way to the warning at the end must set `failure` first. Only a fetch error after the
// deadline leaves without it, as out_of_time has its own line for that.
runtime::Awaitable<std::optional<robots::Sitemap>> SitemapSeeder::read(const File& file) {
  std::string failure;
  try {
    browser::FetchedFile fetched =
        co_await robots_.fetch(file.url, robots::kMaxSitemapBytes, deadline_);
    if (fetched.status < 200 || fetched.status >= 300) {
      failure = "HTTP " + std::to_string(fetched.status);
    } else if (fetched.truncated) {
      // A file cut at the size limit is refused whole, so none of its entries are used.
      failure = "larger than " + std::to_string(robots::kMaxSitemapBytes) + " bytes";
    } else if (!sitemap_type(fetched.content_type) && !robots::is_gzip(fetched.body)) {
      failure = "content type " + fetched.content_type;
    } else {
      co_return robots::read_sitemap(fetched.body);
    }
  } catch (const browser::BrowserError& e) {
    // A fetch cut short by the time limit is one of the files dropped, not a file that failed.
    if (out_of_time()) co_return std::nullopt;
    failure = e.what();
  } catch (const robots::SitemapError& e) {
    failure = e.what();
  }
  warn(file.url, failure);
  co_return std::nullopt;
}

runtime::Awaitable<std::vector<std::string>> SitemapSeeder::admitted_pages(
    const robots::Sitemap& sitemap, const File& file, size_t room) {
  std::vector<std::string> pages;
  for (const auto& location : sitemap.locations) {
    if (pages.size() == room || out_of_time()) break;
    std::string page;
    try {
      page = url_handler_.normalize_url(location);
    } catch (const std::exception&) {
      continue;  // not a URL
    }
    // A refused page is not put in listed_: the verdict depends on the start URL's origin, so the
    // same page may still be admitted through another site's sitemap.
    if (listed_.contains(page) || !co_await admitted(page, file.origin + "/")) continue;
    listed_.insert(page);
    pages.push_back(std::move(page));
  }
  co_return pages;
}

runtime::Awaitable<void> SitemapSeeder::offer_pages(std::vector<std::string> start_urls,
                                                    size_t room, double time_limit, PageSink sink) {
  time_limit_ = time_limit;
  // The clock starts before named_sitemaps, so time spent on robots.txt counts against the limit.
  deadline_ = runtime::now() + time_limit;
  std::deque<File> files = co_await named_sitemaps(start_urls);
  std::set<std::string> judged;
  size_t read_count = 0;
  // Refused files count too, so that an index of refused entries costs at most kMaxFiles lines.
  while (!files.empty() && judged.size() < kMaxFiles && room > 0 && !out_of_time()) {
    File file = std::move(files.front());
    files.pop_front();
    // An index that names itself, or two that name each other, end here: a URL already judged is
    // dropped without a second request.
    if (!judged.insert(file.url).second) continue;
    // file.origin is never empty, so an address for which web_origin gives an empty text is
    // refused here too.
    if (web_origin(url_handler_, file.url) != file.origin) {
      warn(file.url, "not on " + file.origin +
                         (file.level == 0 ? ", where the start URL is" : ", where its index is"));
      continue;
    }
    ++read_count;
    std::optional<robots::Sitemap> sitemap = co_await read(file);
    if (!sitemap) continue;
    if (sitemap->truncated)
      log::scraper_log.warning("Sitemap " + file.url + " lists more than " +
                               std::to_string(robots::kMaxSitemapUrls) +
                               " entries; the rest are ignored");
    if (sitemap->kind == robots::Sitemap::Kind::Index) {
      // With kMaxIndexLevels at 3, an index at level 2 still queues its entries at level 3; an
      // index found at level 3 would need level 4 and is dropped, while a page list at level 3 is
      // read.
      if (file.level + 1 > kMaxIndexLevels) {
        warn(file.url,
             "sitemap indexes nested more than " + std::to_string(kMaxIndexLevels) + " deep");
        continue;
      }
      // Entries inherit the origin, not the address of their index, so every level is held to the
      // site that the start URL named.
      for (auto& child : sitemap->locations)
        files.push_back({std::move(child), file.level + 1, file.origin});
      continue;
    }
    std::vector<std::string> pages = co_await admitted_pages(*sitemap, file, room);
    // The sink's answer replaces `room` instead of being worked out here, because links found by
    // the workers use up the same limit: with room for 10, 4 pages offered and 3 links queued
    // meanwhile, it answers 3.
    if (!pages.empty()) room = co_await sink(std::move(pages));
  }
  log::scraper_log.info("Sitemaps: " + std::to_string(read_count) + " files read, " +
                        std::to_string(listed_.size()) + " pages offered");
}

}  // namespace quarn::scraper
