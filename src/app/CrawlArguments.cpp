#include "app/CrawlArguments.h"

#include <charconv>

#include "app/UsageError.h"

namespace quarn::app {

namespace {

int whole_number(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

}  // namespace

CrawlArguments CrawlArguments::parse(const std::vector<std::string>& args) {
  CrawlArguments parsed;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.empty() || arg[0] != '-') {
      parsed.urls.push_back(arg);
      continue;
    }
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (arg == "--depth") {
      parsed.depth = whole_number(arg, value(), 0, kMaxDepth);
    } else if (arg == "--limit") {
      parsed.limit = whole_number(arg, value(), 0, kMaxLimit);
    } else if (arg == "--exclude") {
      parsed.exclude_patterns.push_back(value());
    } else if (arg == "--selector") {
      parsed.selector_lines.push_back(value());
    } else if (arg == "--cross-domain") {
      parsed.cross_domain = true;
    } else if (arg == "--auth-url") {
      parsed.auth_url = value();
    } else if (arg == "--custom-login") {
      parsed.custom_login = true;
    } else if (arg == "--upload") {
      parsed.upload = true;
    } else if (arg == "--collection") {
      parsed.collection = value();
    } else if (arg == "--collection-name") {
      parsed.collection_name = value();
    } else if (arg == "--json") {
      parsed.json = true;
    } else if (arg == "--allow-local") {
      parsed.allow_local = true;
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  if (parsed.help) return parsed;
  if (parsed.urls.empty()) throw UsageError("no start URL given");
  if (parsed.custom_login && !parsed.auth_url) throw UsageError("--custom-login needs --auth-url");
  if (parsed.upload && !parsed.collection) throw UsageError("--upload needs --collection NAMESPACE_ID");
  if (!parsed.upload && (parsed.collection || parsed.collection_name))
    throw UsageError("--collection and --collection-name only go with --upload");
  return parsed;
}

}  // namespace quarn::app
