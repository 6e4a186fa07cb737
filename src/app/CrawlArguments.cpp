#include "app/CrawlArguments.h"

#include "app/OptionReader.h"
#include "app/UsageError.h"

namespace quarn::app {

namespace {

// Options that only make sense together.
void check_combinations(const CrawlArguments& parsed) {
  if (parsed.urls.empty()) throw UsageError("no start URL given");
  if (parsed.custom_login && !parsed.auth_url) throw UsageError("--custom-login needs --auth-url");
  if (job::lacks_collection(!parsed.upload, parsed.collection))
    throw UsageError("--upload needs --collection NAMESPACE_ID");
  if (!parsed.upload && (parsed.collection || parsed.collection_name))
    throw UsageError("--collection and --collection-name only go with --upload");
  if (parsed.content && !parsed.json) throw UsageError("--content only goes with --json");
}

// "image,media,font": every item must be a type the browser may refuse.
std::vector<std::string> resource_types(const std::string& list) {
  std::vector<std::string> types;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    std::string type = list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!settings::CrawlOptions::is_blockable(type)) {
      throw UsageError("--block takes a list of image, media, font and stylesheet, not '" + type +
                       "'");
    }
    types.push_back(type);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return types;
}

}  // namespace

CrawlArguments CrawlArguments::parse(const std::vector<std::string>& args) {
  CrawlArguments parsed;
  OptionReader reader(args);
  while (reader.next()) {
    const std::string& name = reader.name();
    if (name == "--depth") {
      parsed.depth = reader.whole_number(job::kDepthRange.low, job::kDepthRange.high);
    } else if (name == "--limit") {
      parsed.limit = reader.whole_number(job::kPageLimitRange.low, job::kPageLimitRange.high);
    } else if (name == "--workers") {
      parsed.workers = reader.whole_number(job::kWorkersRange.low, job::kWorkersRange.high);
    } else if (name == "--exclude") {
      parsed.exclude_patterns.push_back(reader.value());
    } else if (name == "--selector") {
      parsed.selector_lines.push_back(reader.value());
    } else if (name == "--page-timeout") {
      parsed.options.page_timeout = reader.whole_number(settings::CrawlOptions::kMinPageTimeoutMs,
                                                        settings::CrawlOptions::kMaxPageTimeoutMs);
    } else if (name == "--idle-wait") {
      parsed.options.idle_wait_ms = reader.whole_number(0, settings::CrawlOptions::kMaxIdleWaitMs);
    } else if (name == "--block") {
      parsed.options.block_resources = resource_types(reader.value());
    } else if (name == "--auth-url") {
      parsed.auth_url = reader.value();
    } else if (name == "--collection") {
      parsed.collection = reader.value();
    } else if (name == "--collection-name") {
      parsed.collection_name = reader.value();
    } else if (name == "--report") {
      parsed.report = reader.value();
    } else {
      reader.flag();
      if (name == "--help") {
        parsed.help = true;
      } else if (name == "--keep-workers") {
        parsed.keep_workers = true;
      } else if (name == "--canonical") {
        parsed.options.follow_canonical = true;
      } else if (name == "--skip-duplicates") {
        parsed.options.skip_duplicate_content = true;
      } else if (name == "--exact-limit") {
        parsed.options.exact_page_limit = true;
      } else if (name == "--robots") {
        parsed.options.respect_robots = true;
      } else if (name == "--sitemaps") {
        parsed.options.use_sitemaps = true;
      } else if (name == "--cross-domain") {
        parsed.cross_domain = true;
      } else if (name == "--custom-login") {
        parsed.custom_login = true;
      } else if (name == "--upload") {
        parsed.upload = true;
      } else if (name == "--json") {
        parsed.json = true;
      } else if (name == "--content") {
        parsed.content = true;
      } else if (name == "--allow-local") {
        parsed.allow_local = true;
      } else {
        reader.unknown();
      }
    }
  }
  parsed.urls = reader.operands();
  if (!parsed.help) check_combinations(parsed);
  return parsed;
}

}  // namespace quarn::app
