/*
 * Turns the words of the command line into one filled struct. The reader steps through the words,
 * read_option stores each option in its field, and the operands are looked at only once every word
 * has been read, so options may stand before or after the URL.
 */
#include "app/InspectArguments.h"

#include "app/OptionReader.h"
#include "app/UsageError.h"
#include "text/AsciiCase.h"
#include "text/Trim.h"

namespace quarn::app {

namespace {

void read_option(OptionReader& reader, InspectArguments& parsed) {
  const std::string& name = reader.name();
  if (name == "--selector") {
    parsed.selector_lines.push_back(reader.value());
  } else if (name == "--exclude") {
    // Trimmed like a line of the window's exclude field; an empty one would bar every link.
    std::string pattern = text::trim(reader.value());
    if (!pattern.empty()) parsed.exclude_patterns.push_back(std::move(pattern));
  } else if (name == "--exclude-domain") {
    // Trimmed and lower-cased before the insert, so "Example.com" and " example.com" end up as one
    // entry.
    std::string domain = text::ascii_lower(text::trim(reader.value()));
    if (!domain.empty()) parsed.exclude_domains.insert(std::move(domain));
  } else {
    // Options from here on are switches; flag() runs before the name is compared, so an unknown
    // name passes through it too.
    reader.flag();
    if (name == "--cross-domain") {
      parsed.cross_domain = true;
    } else if (name == "--robots") {
      parsed.robots = true;
    } else if (name == "--allow-local") {
      parsed.address_policy = job::AddressPolicy::AllowLocal;
    } else if (name == "--json") {
      parsed.format = ReportFormat::Json;
    } else if (name == "--help") {
      parsed.help = true;
    } else {
      reader.unknown();
    }
  }
}

}  // namespace

InspectArguments InspectArguments::parse(const std::vector<std::string>& args) {
  InspectArguments parsed;
  OptionReader reader(args);
  while (reader.next()) read_option(reader, parsed);
  if (parsed.help) return parsed;
  const auto& operands = reader.operands();
  if (operands.empty()) throw UsageError("a URL is needed");
  if (operands.size() > 1) throw UsageError("only one URL can be inspected at a time");
  parsed.url = text::trim(operands.front());
  // A blank operand such as " " passes the count check above and is caught only after trimming.
  if (parsed.url.empty()) throw UsageError("a URL is needed");
  return parsed;
}

}  // namespace quarn::app
