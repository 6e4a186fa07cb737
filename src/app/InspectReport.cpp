/*
 * Renders one page inspection in two forms, both read through a borrowed reference, so the
 * inspection must outlive the report. json() builds a whole document and then dumps it, with null
 * for several missing values; text() appends line by line and skips such parts or puts words in
 * their place. Both take their verdict words from verdict_name() and pair robots.txt rules with
 * anchors by position. On an HTTP error answer text() ends early, while json() still writes the
 * links and anchors it holds.
 */
#include "app/InspectReport.h"

#include <nlohmann/json.hpp>

namespace quarn::app {

namespace {

using Kind = scraper::AnchorVerdict::Kind;

nlohmann::ordered_json links_json(const std::vector<scraper::PageLink>& links) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& link : links) {
    // Each inner pair starts with a string, so the library makes an object of the list and not an
    // array of arrays.
    list.push_back({{"href", link.href}, {"text", link.text}, {"title", link.title}});
  }
  return list;
}

void append_links(std::string& out, const char* heading,
                  const std::vector<scraper::PageLink>& links) {
  // The heading and count are written for an empty list too, as in "External links (0):".
  out += std::string(heading) + " (" + std::to_string(links.size()) + "):\n";
  for (const auto& link : links) {
    out += "  " + link.href;
    if (!link.text.empty()) out += "  \"" + link.text + "\"";
    if (!link.title.empty()) out += "  title=\"" + link.title + "\"";
    out += "\n";
  }
}

}  // namespace

const char* InspectReport::verdict_name(Kind kind) {
  switch (kind) {
    case Kind::Internal:
      return "internal";
    case Kind::External:
      return "external";
    case Kind::Dropped:
      return "dropped";
  }
  // Reached only by a value outside the enumerators; it keeps the function from running off its
  // end.
  return "dropped";
}

std::string InspectReport::json() const {
  const auto& analysis = inspection_.analysis;
  nlohmann::ordered_json anchors = nlohmann::ordered_json::array();
  for (const auto& anchor : analysis.anchors) {
    anchors.push_back({
        {"href", anchor.href},
        {"normalized",
         anchor.normalized ? nlohmann::ordered_json(*anchor.normalized) : nlohmann::ordered_json()},
        {"verdict", verdict_name(anchor.kind)},
        {"reason",
         anchor.reason.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(anchor.reason)},
    });
  }
  // The ordered type keeps keys in the order written here, so the output has a stable layout.
  // Missing values become null and their keys stay, so a script can read them without first
  // testing that they exist.
  nlohmann::ordered_json report = {
      {"url", inspection_.url},
      {"status",
       inspection_.status ? nlohmann::ordered_json(*inspection_.status) : nlohmann::ordered_json()},
      {"final_url", inspection_.final_url},
      {"title", inspection_.title},
      {"canonical_url", inspection_.canonical_url.empty()
                            ? nlohmann::ordered_json()
                            : nlohmann::ordered_json(inspection_.canonical_url)},
      {"base_url", analysis.base_url.empty() ? nlohmann::ordered_json()
                                             : nlohmann::ordered_json(analysis.base_url)},
      {"content_areas", analysis.content_area_notes},
      {"fallback_to_body", analysis.fallback_to_body},
      {"links",
       {{"internal", links_json(analysis.links.internal)},
        {"external", links_json(analysis.links.external)}}},
      {"anchors", anchors},
  };
  // The "robots" key, and "robots_txt" on the anchors, appear only when the inspection carries
  // robots results.
  if (inspection_.robots) {
    const auto& robots = *inspection_.robots;
    report["robots"] = {
        {"page", robots.page_rule},
        {"meta", robots.directives.meta},
        {"x_robots_tag", robots.directives.header.empty()
                             ? nlohmann::ordered_json()
                             : nlohmann::ordered_json(robots.directives.header)},
        {"noindex", robots.directives.page.noindex},
        {"nofollow", robots.directives.page.nofollow},
    };
    // Rule i belongs to anchor i. The loop ends with the shorter list: with five anchors and three
    // rules, the last two anchors get no "robots_txt" key, while an empty rule among the first
    // three gives null.
    for (size_t i = 0; i < report["anchors"].size() && i < robots.anchor_rules.size(); ++i)
      report["anchors"][i]["robots_txt"] = robots.anchor_rules[i].empty()
                                               ? nlohmann::ordered_json()
                                               : nlohmann::ordered_json(robots.anchor_rules[i]);
  }
  // Page texts are not always valid UTF-8; replace rather than fail on them.
  return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string InspectReport::text() const {
  const auto& analysis = inspection_.analysis;
  std::string out;
  out += "URL: " + inspection_.url + "\n";
  out += "Status: " +
         (inspection_.status ? std::to_string(*inspection_.status) : std::string("no response")) +
         "\n";
  out += "Final URL: " + inspection_.final_url + "\n";
  out += "Title: " + inspection_.title + "\n";
  if (!inspection_.canonical_url.empty())
    out += "Canonical URL: " + inspection_.canonical_url + "\n";
  if (inspection_.robots) {
    const auto& robots = *inspection_.robots;
    out += "robots.txt: " + robots.page_rule + "\n";
    // Each piece brings its own leading space, so the result can follow the colon directly. One
    // meta value "noindex" and no header, with only the noindex flag set, gives "Robots
    // directives: meta 'noindex' (noindex, follow)".
    std::string said;
    for (const auto& meta : robots.directives.meta) said += " meta '" + meta + "'";
    if (!robots.directives.header.empty())
      said += " X-Robots-Tag '" + robots.directives.header + "'";
    out += "Robots directives:" + (said.empty() ? std::string(" none") : said) + " (" +
           (robots.directives.page.noindex ? "noindex" : "index") + ", " +
           (robots.directives.page.nofollow ? "nofollow" : "follow") + ")\n";
  }
  // Tested after the status and robots lines, so those are still shown; the links, content areas
  // and anchors below are left out.
  if (inspection_.http_error) {
    out +=
        "HTTP error answer: a crawl keeps no record of this page and follows none of its "
        "links.\n";
    return out;
  }

  out += "Links resolved against: " + analysis.base_url + "\n";
  if (analysis.fallback_to_body) {
    out += "Content areas: none matched, falling back to body\n";
  } else {
    out += "Content areas:\n";
    for (const auto& note : analysis.content_area_notes) out += "  " + note + "\n";
  }
  append_links(out, "Internal links", analysis.links.internal);
  append_links(out, "External links", analysis.links.external);

  out += "Anchors (" + std::to_string(analysis.anchors.size()) + "):\n";
  for (const auto& anchor : analysis.anchors) {
    std::string verdict = verdict_name(anchor.kind);
    // Pads to a fixed column: "internal" and "external" have eight letters and get one space,
    // "dropped" has seven and gets two. A longer verdict name would be cut off at nine.
    verdict.resize(9, ' ');
    out += "  " + verdict + anchor.href;
    // The arrow is shown only where normalizing changed the address.
    if (anchor.normalized && *anchor.normalized != anchor.href) {
      out += " -> " + *anchor.normalized;
    }
    if (!anchor.reason.empty()) out += "  (" + anchor.reason + ")";
    // The position comes from the element's address, so the loop variable has to stay a reference
    // into the list; a copy would give a meaningless index.
    const size_t index = static_cast<size_t>(&anchor - analysis.anchors.data());
    if (inspection_.robots && index < inspection_.robots->anchor_rules.size() &&
        !inspection_.robots->anchor_rules[index].empty())
      out += "  [robots.txt: " + inspection_.robots->anchor_rules[index] + "]";
    out += "\n";
  }
  return out;
}

}  // namespace quarn::app
