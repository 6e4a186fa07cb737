#include "app/InspectArguments.h"

#include <algorithm>
#include <optional>

#include "app/UsageError.h"
#include "text/AsciiCase.h"
#include "text/Trim.h"

namespace quarn::app {

InspectArguments InspectArguments::parse(const std::vector<std::string>& args) {
  InspectArguments parsed;
  std::vector<std::string> operands;
  bool options_ended = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!options_ended && word == "-h") {
      parsed.help = true;
      continue;
    }
    if (options_ended || word.size() < 2 || word.rfind("--", 0) != 0) {
      if (!options_ended && word.size() > 1 && word[0] == '-') {
        throw UsageError("unknown option '" + word + "'");
      }
      operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }

    std::string name = word;
    std::optional<std::string> inline_value;
    if (auto equals = word.find('='); equals != std::string::npos) {
      name = word.substr(0, equals);
      inline_value = word.substr(equals + 1);
    }
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError("option '" + name + "' needs a value");
      return args[++i];
    };
    auto flag = [&] {
      if (inline_value) throw UsageError("option '" + name + "' takes no value");
    };

    if (name == "--selector") {
      parsed.selector_lines.push_back(value());
    } else if (name == "--exclude") {
      // Trimmed like a line of the window's exclude field; an empty one would bar every link.
      std::string pattern = text::trim(value());
      if (!pattern.empty()) parsed.exclude_patterns.push_back(std::move(pattern));
    } else if (name == "--exclude-domain") {
      std::string domain = text::ascii_lower(text::trim(value()));
      if (!domain.empty()) parsed.exclude_domains.insert(std::move(domain));
    } else if (name == "--cross-domain") {
      flag();
      parsed.cross_domain = true;
    } else if (name == "--allow-local") {
      flag();
      parsed.address_policy = AddressPolicy::AllowLocal;
    } else if (name == "--json") {
      flag();
      parsed.format = ReportFormat::Json;
    } else if (name == "--help") {
      flag();
      parsed.help = true;
    } else {
      throw UsageError("unknown option '" + name + "'");
    }
  }

  if (parsed.help) return parsed;
  if (operands.empty()) throw UsageError("a URL is needed");
  if (operands.size() > 1) throw UsageError("only one URL can be inspected at a time");
  parsed.url = text::trim(operands.front());
  if (parsed.url.empty()) throw UsageError("a URL is needed");
  return parsed;
}

}  // namespace quarn::app
