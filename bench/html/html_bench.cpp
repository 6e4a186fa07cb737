// Prints how long the document layer takes for the work page processing does on one page:
// parse, select the content areas, move them into a container, list the anchors with an
// href and read each anchor's href, title and text pieces.
//
//   build-dir/bench/html/html_bench [repetitions-scale]

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "html/Document.h"
#include "html/Element.h"
#include "html/Selector.h"

namespace {

using quarn::html::Document;
using quarn::html::Element;
using quarn::html::Selector;

// A page shaped like a documentation site: navigation and footer full of links, nested
// layout divs, and a #content area with sections of paragraphs, inline links and lists.
std::string make_page(std::size_t target_bytes) {
  // The page is built from fixed parts around a loop that repeats sections until the size is
  // nearly reached. The same target always gives the same bytes, so runs can be compared.
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Product guide</title><link rel=\"stylesheet\" href=\"/static/site.css\">"
      "<script>window.dataLayer = window.dataLayer || []; function gtag(){}</script>"
      "<style>.nav a { color: #333 } .content p { margin: 0 0 1em }</style></head><body>"
      "<header class=\"site-header\"><div class=\"container\"><nav class=\"nav\"><ul>";
  // These 30 links, the 20 in the sidebar and the 40 in the footer lie outside the content areas:
  // the parser has to go through them, but process() does not count them.
  for (int i = 0; i < 30; ++i) {
    html += "<li class=\"nav-item\"><a class=\"nav-link\" href=\"/section-" + std::to_string(i) +
            "/\" title=\"Section " + std::to_string(i) + "\">Section " + std::to_string(i) +
            "</a></li>";
  }
  html +=
      "</ul></nav></div></header><div class=\"layout\"><div class=\"row\">"
      "<aside class=\"sidebar\"><div class=\"toc\">";
  for (int i = 0; i < 20; ++i) {
    html += "<div class=\"toc-entry\"><a href=\"#part-" + std::to_string(i) + "\">Part " +
            std::to_string(i) + "</a></div>";
  }
  html += "</div></aside><main class=\"main\"><div id=\"content\" class=\"content\">";
  // Closes #content, main, the row and the layout, in that order, before the footer opens. It is
  // kept apart so that the loop below can include its length.
  const std::string footer_start = "</div></main></div></div><footer class=\"site-footer\">";
  std::size_t section = 0;
  // The 4000 bytes leave room for one more section, roughly 2 KB, and for the footer's links, so
  // the page ends slightly under the target. A target smaller than the fixed parts gives a page
  // with no sections.
  while (html.size() + footer_start.size() + 4000 < target_bytes) {
    const std::string n = std::to_string(section++);
    html += "<article class=\"doc-section\" id=\"part-" + n +
            "\"><div class=\"section-inner\">"
            "<h2>Part " +
            n + ": configuring the <code>widget</code></h2>";
    // Four paragraphs with two links each and the five list links below make 13 anchors a section,
    // so ten sections give 130.
    for (int p = 0; p < 4; ++p) {
      html +=
          "<div class=\"para\"><p>The widget reads its settings at start-up; see "
          "<a href=\"/docs/settings/" +
          n + "-" + std::to_string(p) +
          "\" title=\"Settings reference\">the settings <em>reference</em></a> and "
          "<a href=\"https://other.example/blog/" +
          n +
          "\">this article</a> for the "
          "background. Values given on the command line win over the file, &amp; the "
          "file wins over the built-in defaults.</p></div>";
    }
    html += "<ul class=\"links\">";
    for (int l = 0; l < 5; ++l) {
      html += "<li><a href=\"../related/" + n + "/" + std::to_string(l) + "\">Related page " +
              std::to_string(l) + "</a> <!-- generated --></li>";
    }
    html += "</ul></div></article>";
  }
  html += footer_start + "<div class=\"footer-links\">";
  for (int i = 0; i < 40; ++i) {
    html += "<a href=\"/about/" + std::to_string(i) + "\">About " + std::to_string(i) + "</a> ";
  }
  html += "</div></footer></body></html>";
  return html;
}

// What one process() call found: the anchors, and the total bytes of their href, title and text.
struct Work {
  std::size_t anchors = 0;
  std::size_t text_bytes = 0;
};

// Does all the work for one page, starting from the raw HTML. The document is built and destroyed
// inside the call, so the timing in run() covers both.
Work process(const std::string& html, const Selector& areas) {
  Document document(html);
  Element container = document.create_element("div");
  // The selected areas nest: the articles lie in #content, which lies in main. An element has only
  // one parent, so appending moves it, and an article is taken out of whichever area held it. Each
  // anchor therefore ends up under the container once.
  for (const Element& e : quarn::html::select_all(document, areas)) container.append_child(e);
  Work work;
  for (const Element& anchor : container.anchors_with_href()) {
    work.text_bytes += anchor.attribute("href").value_or("").size();
    // Only the settings links carry a title; for the others the empty default adds 0.
    work.text_bytes += anchor.attribute("title").value_or("").size();
    for (const std::string& piece : anchor.text_pieces()) work.text_bytes += piece.size();
    ++work.anchors;
  }
  return work;
}

// Times parsing alone, with the destruction of each document included, as in process(). A document
// without a root ends the program, so a failed parse cannot pass for a fast one.
double parse_only_seconds(const std::string& html, int repetitions) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repetitions; ++i) {
    const Document document(html);
    if (!document.root()) std::abort();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Measures one page size. The page and the selector are made before the clock starts, so neither
// is part of the figures.
void run(const char* label, std::size_t bytes, int repetitions) {
  const std::string html = make_page(bytes);
  const Selector areas = Selector::parse("#content, main, article");
  Work work = process(html, areas);  // warm-up, and the figures printed below
  const auto start = std::chrono::steady_clock::now();
  // Each round gets the same input, so overwriting `work` leaves the same counts as the warm-up.
  for (int i = 0; i < repetitions; ++i) work = process(html, areas);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Uses the same page and repetitions, so the gap between the two times is roughly the cost of
  // selecting, moving and reading.
  const double parse_seconds = parse_only_seconds(html, repetitions);
  const double megabytes = static_cast<double>(html.size()) / 1e6;
  // As an example, 300 repetitions of a 0.06 MB page in 0.6 s print as 2000 us/page and 30 MB/s.
  std::printf(
      "%-6s %9zu bytes, %5zu anchors: %10.1f us/page %8.1f MB/s  (parse alone %10.1f us/page "
      "%8.1f MB/s), %d pages\n",
      label, html.size(), work.anchors, seconds * 1e6 / repetitions,
      megabytes * repetitions / seconds, parse_seconds * 1e6 / repetitions,
      megabytes * repetitions / parse_seconds, repetitions);
}

}  // namespace

int main(int argc, char** argv) {
  // Text, zero and negative values all become 1, as the repetitions are a divisor in run().
  const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  // The repetitions fall as the page grows, so both rows parse a similar amount: 300 times 60 KB
  // is 18 MB, 10 times 2 MB is 20 MB.
  run("60 KB", 60 * 1000, 300 * scale);
  run("2 MB", 2 * 1000 * 1000, 10 * scale);
  return 0;
}
