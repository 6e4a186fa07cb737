#include "scraper/SitemapSeeder.h"

#include <deque>
#include <set>

#include "browser/BrowserError.h"
#include "log/ConsoleLog.h"
#include "robots/Gunzip.h"
#include "robots/SitemapReader.h"
#include "scraper/LinkRules.h"
#include "scraper/SiteRobots.h"
#include "url/URLHandler.h"

namespace quarn::scraper {

namespace {

// Sitemaps come as XML, or gzip-compressed XML (then often labelled as any binary file).
bool sitemap_type(std::string type) {
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  type = type.substr(0, type.find(';'));
  return type.empty() || type.find("xml") != std::string::npos ||
         type.find("gzip") != std::string::npos || type == "application/octet-stream";
}

struct SitemapFile {
  std::string url;
  int level = 0;          // 0 for the site's own, one more for each index it came through
  std::string start_url;  // whose site named it
};

void warn(const std::string& url, const std::string& why) {
  log::scraper_log.warning("Sitemap " + url + " skipped: " + why);
}

}  // namespace

SitemapSeeder::SitemapSeeder(SiteRobots& robots, const CrawlRules& rules,
                             const url::URLHandler& url_handler)
    : robots_(robots), rules_(rules), url_handler_(url_handler) {}

runtime::Awaitable<bool> SitemapSeeder::admitted(const std::string& page,
                                                 const std::string& start_url) {
  const std::string domain = get_base_domain(page);
  if (domain.empty()) co_return false;
  if (domain != get_base_domain(start_url)) {
    if (!rules_.allow_cross_domain || rules_.exclude_domains.count(domain)) co_return false;
  } else if (!is_valid_internal_link(page, start_url, rules_.exclude_patterns)) {
    co_return false;
  }
  if (rules_.respect_robots && !(co_await robots_.rules_for(page))->allows(page)) co_return false;
  co_return true;
}

runtime::Awaitable<std::vector<std::string>> SitemapSeeder::page_urls(
    const std::vector<std::string>& start_urls, size_t max_urls) {
  std::deque<SitemapFile> files;
  std::set<std::string> origins;
  for (const auto& start : start_urls) {
    std::string origin;
    try {
      origin = SiteRobots::origin_of(url_handler_.normalize_url(start));
    } catch (const std::exception&) {
      continue;  // the scheduler reports a start URL it cannot read
    }
    if (origin.empty() || !origins.insert(origin).second) continue;
    auto rules = co_await robots_.rules_for(origin + "/");
    const std::string site = origin + "/";
    if (rules->sitemaps().empty()) files.push_back({origin + "/sitemap.xml", 0, site});
    for (const auto& sitemap : rules->sitemaps()) files.push_back({sitemap, 0, site});
  }

  std::vector<std::string> pages;
  std::set<std::string> listed;
  std::set<std::string> read;
  while (!files.empty() && read.size() < kMaxFiles && pages.size() < max_urls) {
    SitemapFile file = std::move(files.front());
    files.pop_front();
    if (!read.insert(file.url).second) continue;
    robots::Sitemap sitemap;
    try {
      browser::FetchedFile fetched = co_await robots_.fetch(file.url, robots::kMaxSitemapBytes);
      if (fetched.status < 200 || fetched.status >= 300) {
        warn(file.url, "HTTP " + std::to_string(fetched.status));
        continue;
      }
      if (fetched.truncated) {
        warn(file.url, "larger than " + std::to_string(robots::kMaxSitemapBytes) + " bytes");
        continue;
      }
      if (!sitemap_type(fetched.content_type) && !robots::is_gzip(fetched.body)) {
        warn(file.url, "content type " + fetched.content_type);
        continue;
      }
      sitemap = robots::read_sitemap(fetched.body);
    } catch (const browser::BrowserError& e) {
      warn(file.url, e.what());
      continue;
    } catch (const robots::SitemapError& e) {
      warn(file.url, e.what());
      continue;
    }
    if (sitemap.truncated)
      log::scraper_log.warning("Sitemap " + file.url + " lists more than " +
                               std::to_string(robots::kMaxSitemapUrls) +
                               " entries; the rest are ignored");
    if (sitemap.kind == robots::Sitemap::Kind::Index) {
      if (file.level + 1 > kMaxIndexLevels) {
        warn(file.url,
             "sitemap indexes nested more than " + std::to_string(kMaxIndexLevels) + " deep");
        continue;
      }
      for (auto& child : sitemap.locations)
        files.push_back({std::move(child), file.level + 1, file.start_url});
      continue;
    }
    for (const auto& location : sitemap.locations) {
      std::string page;
      try {
        page = url_handler_.normalize_url(location);
      } catch (const std::exception&) {
        continue;  // not a URL
      }
      if (listed.contains(page) || !co_await admitted(page, file.start_url)) continue;
      listed.insert(page);
      pages.push_back(std::move(page));
      if (pages.size() == max_urls) break;
    }
  }
  log::scraper_log.info("Sitemaps: " + std::to_string(read.size()) + " files read, " +
                        std::to_string(pages.size()) + " pages offered");
  co_return pages;
}

}  // namespace quarn::scraper
