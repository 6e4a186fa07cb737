#include "scraper/ContentAnchors.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>

#include "html/Document.h"
#include "html/ElementScan.h"
#include "html/Selector.h"
#include "html/SelectorMatcher.h"
#include "text/Trim.h"

namespace quarn::scraper {

namespace {

// One selector of one area, in the order the areas and their selectors are given.
struct AreaSelector {
  std::string note;  // "{area}: {selector}"
  html::Selector selector;
};

std::vector<AreaSelector> compile(const settings::ContentSelectors& areas) {
  std::vector<AreaSelector> compiled;
  for (const auto& [area, selectors] : areas) {
    for (const auto& text : selectors)
      compiled.push_back({area + ": " + text, html::Selector::parse(text)});
  }
  return compiled;
}

bool is_link(const html::Element& element) {
  return element.has_tag("a") && element.has_attribute("href");
}

AnchorFacts facts_of(const html::Element& anchor) {
  AnchorFacts facts;
  facts.href = anchor.attribute("href").value_or("");
  for (const auto& piece : anchor.text_pieces()) facts.text += text::trim(piece);
  facts.title = anchor.attribute("title");
  if (auto rel = anchor.attribute("rel")) {
    // rel is a set of space-separated keywords, compared without regard to ASCII case.
    std::string keywords = " " + *rel + " ";
    for (char& c : keywords) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '\t' || c == '\n' || c == '\r' || c == '\f') c = ' ';
    }
    facts.nofollow = keywords.find(" nofollow ") != std::string::npos;
  }
  return facts;
}

// The areas as a tree: every area is moved into a container, in the order the areas and
// their selectors are given, so a later selector sees only what is left.
ContentAnchors from_tree(std::string_view html, const std::vector<AreaSelector>& selectors) {
  ContentAnchors found;
  html::Document document(html);
  html::Element container = document.create_element("div");
  for (const auto& [note, selector] : selectors) {
    auto matches = html::select_all(document, selector);
    if (matches.empty()) continue;
    for (auto& element : matches) container.append_child(element);
    found.content_area_notes.push_back(note);
  }
  std::optional<html::Element> scope = container;
  if (container.children().empty()) {
    found.fallback_to_body = true;
    scope = document.body();
    found.body_missing = !scope;
  }
  if (!scope) return found;
  for (const auto& anchor : scope->anchors_with_href()) found.anchors.push_back(facts_of(anchor));
  return found;
}

// Adds the text of `scope` to `text`, a space before each piece.
void append_text(xmlNode* scope, std::string& text) {
  for (xmlNode* node = scope->children; node; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) text.append(" ").append(reinterpret_cast<const char*>(node->content));
    } else if (node->type == XML_ELEMENT_NODE) {
      const html::Element element(node);
      if (element.has_tag("script") || element.has_tag("style") || element.has_tag("template") ||
          element.has_tag("noscript"))
        continue;
      append_text(node, text);
    }
  }
}

constexpr std::size_t kNoArea = std::numeric_limits<std::size_t>::max();

// The same in one pass, for selectors that look only at an element and its ancestors. Moving
// areas out one selector after another then comes to this: an anchor belongs to the first
// selector that matches it or one of its ancestors, and inside that selector's matches to the
// innermost one around it (an inner match was moved out of the outer one after it). The
// anchors are sorted by (selector, that match's place, their own place) at the end.
class OnePassAreas : public html::ElementVisitor {
 public:
  explicit OnePassAreas(const std::vector<AreaSelector>& selectors)
      : matched_(selectors.size(), false) {
    matchers_.reserve(selectors.size());
    for (const auto& area : selectors) matchers_.emplace_back(area.selector);
  }

  void opened(const html::Element& element) override {
    const Frame* parent = open_.empty() ? nullptr : &open_.back();
    Frame frame;
    frame.place = next_place_++;
    frame.area = parent ? parent->area : kNoArea;
    frame.match_place = parent ? parent->match_place : 0;
    frame.in_body = parent && parent->in_body;
    if (!body_seen_ && element.has_tag("body")) frame.in_body = body_seen_ = true;
    frame.is_link = is_link(element);
    // Only selectors before the one that holds an ancestor can still take this element.
    for (const auto& matcher : matchers_) matcher.forget_elements();
    for (std::size_t i = 0; i < matchers_.size() && i <= frame.area; ++i) {
      if (!matchers_[i].matches(element.node())) continue;
      frame.area = i;
      frame.match_place = frame.place;
      matched_[i] = true;
      if (!any_match_) {
        any_match_ = true;
        in_body_ = {};
      }
      break;
    }
    if (frame.is_link) ++open_links_;
    open_.push_back(frame);
  }

  html::AfterClose closed(const html::Element& element) override {
    Frame frame = open_.back();
    open_.pop_back();
    if (frame.is_link) {
      --open_links_;
      if (frame.area != kNoArea) {
        in_areas_.push_back({frame.area, frame.match_place, frame.place, facts_of(element)});
      } else if (frame.in_body && !any_match_) {
        in_body_.push_back({kNoArea, 0, frame.place, facts_of(element)});
      }
    }
    if (open_links_ == 0) return html::AfterClose::Free;
    // An open anchor needs the text of everything inside it, except what an area takes out
    // of it: a match of the selector that holds the anchor, or of an earlier one.
    bool taken_out = frame.area != kNoArea && frame.match_place == frame.place;
    return taken_out ? html::AfterClose::Cut : html::AfterClose::Keep;
  }

  ContentAnchors result(const std::vector<AreaSelector>& selectors) {
    ContentAnchors found;
    for (std::size_t i = 0; i < selectors.size(); ++i)
      if (matched_[i]) found.content_area_notes.push_back(selectors[i].note);
    if (!any_match_) {
      found.fallback_to_body = true;
      found.body_missing = !body_seen_;
      // An anchor inside another closes first; page order is the order they opened in.
      take_sorted(in_body_, found);
      return found;
    }
    take_sorted(in_areas_, found);
    return found;
  }

 private:
  struct Frame {
    std::uint64_t place = 0;        // in page order
    std::size_t area = kNoArea;     // the selector that holds it, or none
    std::uint64_t match_place = 0;  // the place of that selector's innermost match around it
    bool in_body = false;
    bool is_link = false;
  };
  struct Found {
    std::size_t area;
    std::uint64_t match_place;
    std::uint64_t place;
    AnchorFacts facts;
  };

  static void take_sorted(std::deque<Found>& anchors, ContentAnchors& found) {
    std::stable_sort(anchors.begin(), anchors.end(), [](const Found& a, const Found& b) {
      return std::tie(a.area, a.match_place, a.place) < std::tie(b.area, b.match_place, b.place);
    });
    for (; !anchors.empty(); anchors.pop_front())
      found.anchors.push_back(std::move(anchors.front().facts));
  }

  std::vector<html::SelectorMatcher> matchers_;
  std::vector<bool> matched_;
  std::vector<Frame> open_;
  // Deques: a page of many anchors would make a vector hold its old and its new block at once
  // each time it grows.
  std::deque<Found> in_areas_;
  std::deque<Found> in_body_;  // kept only while no area has matched
  std::uint64_t next_place_ = 0;
  int open_links_ = 0;
  bool body_seen_ = false;
  bool any_match_ = false;
};

}  // namespace

std::string content_area_text(std::string_view html, const settings::ContentSelectors& areas) {
  html::Document document(html);
  return content_area_text(document, areas);
}

std::string content_area_text(html::Document& document, const settings::ContentSelectors& areas) {
  const std::vector<AreaSelector> selectors = compile(areas);
  html::Element container = document.create_element("div");
  for (const auto& [note, selector] : selectors)
    for (auto& element : html::select_all(document, selector)) container.append_child(element);
  std::optional<html::Element> scope = container;
  if (container.children().empty()) scope = document.body();
  std::string pieces;
  if (scope) append_text(scope->node(), pieces);
  return text::fold_white_space(pieces);
}

ContentAnchors content_anchors(std::string_view html, const settings::ContentSelectors& areas,
                               PageReading reading) {
  std::vector<AreaSelector> selectors = compile(areas);
  if (reading == PageReading::Automatic) {
    bool upward = std::all_of(selectors.begin(), selectors.end(), [](const AreaSelector& area) {
      return area.selector.looks_only_upward();
    });
    reading = upward ? PageReading::OnePass : PageReading::WholeTree;
  }
  if (reading == PageReading::WholeTree) return from_tree(html, selectors);
  OnePassAreas areas_found(selectors);
  html::scan_elements(html, areas_found);
  return areas_found.result(selectors);
}

}  // namespace quarn::scraper
