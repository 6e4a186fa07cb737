#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/JobSettings.h"

namespace quarn::html {
class Document;
}

namespace quarn::scraper {

// What a link is judged by: one `a` element with an `href`, read out of the page.
struct AnchorFacts {
  std::string href;                  // the attribute as written
  std::string text;                  // the anchor's text pieces, each trimmed, joined
  std::optional<std::string> title;  // the title attribute
  bool nofollow = false;             // its rel attribute holds "nofollow"
};

// The anchors a page's links are taken from, and where they were found.
struct ContentAnchors {
  // In the order the content areas hold them: area by area and selector by selector, each
  // match with what an earlier selector had not already taken. When no area matched, every
  // anchor of the body, in page order.
  std::deque<AnchorFacts> anchors;
  std::vector<std::string> content_area_notes;  // "{area}: {selector}" of each that matched
  bool fallback_to_body = false;
  bool body_missing = false;  // no area matched, and the page has no body to fall back to
};

// How the page is read. A page's tree is many times its size for dense markup, so it is
// built only when a selector needs more than an element's ancestors to match (a sibling, a
// position, :empty, :has()); otherwise the page is read in one pass. Both give the same.
enum class PageReading { Automatic, WholeTree, OnePass };

// The text of the content areas (of the body when no area matched) as a reader sees it: every
// text piece in the order the areas hold them, the content of script, style, template and
// noscript elements left out, each run of white space folded into one space, trimmed. Raises
// SelectorError for a selector that is not valid CSS.
std::string content_area_text(std::string_view html, const settings::ContentSelectors& areas);
// The same from a page already parsed; the areas are moved out of its tree on the way.
std::string content_area_text(html::Document& document, const settings::ContentSelectors& areas);

// Raises SelectorError for a selector that is not valid CSS.
ContentAnchors content_anchors(std::string_view html, const settings::ContentSelectors& areas,
                               PageReading reading = PageReading::Automatic);

}  // namespace quarn::scraper
