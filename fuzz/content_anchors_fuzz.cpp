// libFuzzer target: the two ways of reading a page's content areas must agree. The first line
// of the input is a list of selectors separated by '|' (each an area of its own selector, in
// order), the rest is the page. When every selector compiles and looks only upward, the page
// is read whole and in one pass, and the run aborts when the anchors, their order, the areas
// noted or the fall-back to the body differ. Failures other than SelectorError abort too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/Errors.h"
#include "html/Selector.h"
#include "scraper/ContentAnchors.h"

namespace {

using quarn::scraper::ContentAnchors;
using quarn::scraper::PageReading;

bool same(const ContentAnchors& a, const ContentAnchors& b) {
  if (a.fallback_to_body != b.fallback_to_body || a.body_missing != b.body_missing ||
      a.content_area_notes != b.content_area_notes || a.anchors.size() != b.anchors.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.anchors.size(); ++i) {
    const auto& x = a.anchors[i];
    const auto& y = b.anchors[i];
    if (x.href != y.href || x.text != y.text || x.title != y.title) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos || line_end > 512) return 0;
  quarn::settings::ContentSelectors areas;
  std::string_view selectors = input.substr(0, line_end);
  for (std::size_t start = 0; start <= selectors.size();) {
    std::size_t end = selectors.find('|', start);
    if (end == std::string_view::npos) end = selectors.size();
    std::string text(selectors.substr(start, end - start));
    try {
      if (!quarn::html::Selector::parse(text).looks_only_upward()) return 0;
    } catch (const quarn::html::SelectorError&) {
      return 0;
    }
    areas.push_back({"a" + std::to_string(areas.size()), {text}});
    start = end + 1;
  }
  const std::string_view page = input.substr(line_end + 1);
  const ContentAnchors tree = quarn::scraper::content_anchors(page, areas, PageReading::WholeTree);
  const ContentAnchors one_pass =
      quarn::scraper::content_anchors(page, areas, PageReading::OnePass);
  if (!same(tree, one_pass)) std::abort();
  return 0;
}
