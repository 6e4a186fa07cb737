/*
 * Builds the whole report as one HTML string. render() computes the figures once, writes the head
 * with its inline style, then has the section functions append to the same string in page order.
 * The charts, the failed pages and the slowest pages come from ReportFigures; the other sections
 * read the JobReport directly. Text from the report goes through escape() on its way in, while
 * numbers and fixed labels are appended as they are. The charts are inline SVG, so the page needs
 * no script and no second file.
 */
#include "report/HtmlReport.h"

#include <algorithm>
#include <array>

#include "report/ReportFigures.h"
#include "text/AsciiCase.h"
#include "text/Decimals.h"

namespace quarn::report {

namespace {

// The rules Completed, Stopped and Failed are matched by the outcome text itself, which render()
// writes as a class name; an outcome spelt otherwise stays uncoloured.
constexpr const char* kStyle = R"(
body{font-family:system-ui,sans-serif;margin:2em;color:#222;background:#fff;max-width:70em}
h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.6em;border-bottom:1px solid #ccc}
table{border-collapse:collapse;margin:.5em 0}td,th{padding:.2em .6em;text-align:left;
vertical-align:top;border-bottom:1px solid #eee}th{background:#f4f4f4}
td.n{text-align:right;font-variant-numeric:tabular-nums}.url{word-break:break-all}
.lines{white-space:pre-line}
.Completed{color:#1a7f37}.Stopped{color:#9a6700}.Failed{color:#cf222e}
.legend span{display:inline-block;margin-right:1em}.legend i{display:inline-block;width:.9em;
height:.9em;margin-right:.3em;vertical-align:middle}svg text{font-size:11px;fill:#333}
)";

// One colour per outcome, in chart order.
constexpr std::array<const char*, kOutcomeCount> kColours = {
    "#2da44e", "#bf8700", "#8250df", "#0969da", "#cf222e", "#6e7781", "#fa4549", "#57606a"};

// The enum value is the index, so kColours must follow the order of PageOutcome. An outcome added
// without a colour would leave a null pointer at the end of the array, which must not be appended
// to a string.
const char* colour_of(PageOutcome outcome) {
  return kColours[static_cast<std::size_t>(outcome)];
}

// Serves SVG coordinates as well as the seconds people read, so the result must stay a bare number
// without a unit or grouping.
std::string number(double value) {
  return text::two_decimals(value);
}

// An address a person can follow: http and https only; anything else stays text.
std::string address(const std::string& url) {
  const std::string lower = text::ascii_lower(url.substr(0, 8));
  const std::string text = "<span class=\"url\">" + HtmlReport::escape(url) + "</span>";
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return text;
  return "<a href=\"" + HtmlReport::escape(url) + "\">" + text + "</a>";
}

// Takes plain text for both cells and escapes it here; text escaped by the caller would be escaped
// twice and show its entities.
void row(std::string& html, const std::string& name, const std::string& value) {
  html += "<tr><th>" + HtmlReport::escape(name) + "</th><td class=\"n\">" +
          HtmlReport::escape(value) + "</td></tr>\n";
}

// A kind of error that never occurred has no entry and counts as 0. find() is needed because the
// statistics are const, and operator[] would insert.
int error_count(const scraper::CrawlStats& stats, const char* key) {
  auto it = stats.errors.find(key);
  return it == stats.errors.end() ? 0 : it->second;
}

void settings_section(std::string& html, const JobReport& report) {
  html += "<h2>Settings</h2>\n<table>\n";
  // The class "lines" keeps the line breaks inside a value, so a setting of several lines is shown
  // as several lines.
  for (const auto& [name, value] : report.settings)
    html += "<tr><th>" + HtmlReport::escape(name) + "</th><td class=\"url lines\">" +
            HtmlReport::escape(value) + "</td></tr>\n";
  html += "</table>\n";
}

void totals_section(std::string& html, const JobReport& report) {
  const scraper::CrawlStats& stats = report.stats;
  html += "<h2>Totals</h2>\n<table id=\"totals\">\n";
  row(html, "Total URLs attempted", std::to_string(stats.total_attempted));
  row(html, "Successfully crawled", std::to_string(stats.successfully_crawled));
  row(html, "Duplicates skipped", std::to_string(stats.duplicates_skipped));
  row(html, "Failed", std::to_string(stats.failed));
  row(html, "404 Not Found", std::to_string(error_count(stats, "404")));
  row(html, "403 Forbidden", std::to_string(error_count(stats, "403")));
  row(html, "429 Rate Limited", std::to_string(error_count(stats, "429")));
  row(html, "500+ Server Errors", std::to_string(error_count(stats, "500")));
  row(html, "Other Client Errors", std::to_string(error_count(stats, "other")));
  // The reasons for skipping are listed just when something was skipped, so an ordinary crawl's
  // table stays short.
  if (stats.skipped() > 0) {
    for (const auto& skip : ReportFigures::skip_totals(stats))
      row(html, skip.label, std::to_string(skip.count));
  }
  // Both rows or neither: with 0 rendered and 12 plain pages, the browser row still appears with
  // its 0.
  if (stats.rendered_pages + stats.plain_pages > 0) {
    row(html, "Taken in the browser", std::to_string(stats.rendered_pages));
    row(html, "Taken with a plain request", std::to_string(stats.plain_pages));
  }
  if (report.uploads) {
    row(html, "Uploads attempted", std::to_string(report.upload_stats.total_attempted));
    row(html, "Uploaded", std::to_string(report.upload_stats.successful));
    row(html, "Upload failures", std::to_string(report.upload_stats.failed));
  }
  html += "</table>\n";
}

// The hosts whose pages read otherwise without the browser, and so went back to it.
void render_fallbacks_section(std::string& html, const JobReport& report) {
  const auto& fallbacks = report.stats.render_fallbacks;
  if (fallbacks.empty()) return;
  html += "<h2>Hosts taken back into the browser</h2>\n<table>\n";
  html += "<tr><th>Host</th><th>Page</th><th>What differed without the browser</th></tr>\n";
  for (const auto& fallback : fallbacks) {
    html += "<tr><td>" + HtmlReport::escape(fallback.host) + "</td><td class=\"url\">" +
            HtmlReport::escape(fallback.url) + "</td><td>" + HtmlReport::escape(fallback.what) +
            "</td></tr>\n";
  }
  html += "</table>\n";
}

void legend(std::string& html) {
  html += "<p class=\"legend\">";
  for (PageOutcome outcome : all_outcomes())
    html += std::string("<span><i style=\"background:") + colour_of(outcome) + "\"></i>" +
            HtmlReport::escape(outcome_key(outcome)) + "</span>";
  html += "</p>\n";
}

// One stacked bar per depth, its parts the outcomes.
void depth_chart(std::string& html, const ReportFigures& figures) {
  html += "<h2>Pages per depth and outcome</h2>\n";
  if (figures.depths().empty()) {
    html += "<p>No page was visited.</p>\n";
    return;
  }
  legend(html);
  constexpr int kBarWidth = 560, kLabel = 70, kRow = 24;
  // Starts at 1 rather than 0 because it divides the bar widths below, even if every depth had a
  // total of 0.
  int widest = 1;
  for (const auto& depth : figures.depths()) widest = std::max(widest, depth.total());
  // Each row takes 24 units, with 2 spare above and 2 below: three depths give 3 * 24 + 4 = 76.
  const int height = static_cast<int>(figures.depths().size()) * kRow + 4;
  // The 60 units beyond the label and bar columns leave room for the total written after the
  // longest bar, which ends at x = 630.
  html += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
          std::to_string(kLabel + kBarWidth + 60) + "\" height=\"" + std::to_string(height) +
          "\" role=\"img\" aria-label=\"Pages per depth\">\n";
  int y = 2;
  for (const auto& depth : figures.depths()) {
    html += "<text x=\"0\" y=\"" + std::to_string(y + 15) + "\">depth " +
            std::to_string(depth.depth) + "</text>";
    double x = kLabel;
    for (PageOutcome outcome : all_outcomes()) {
      const int count = depth.counts[static_cast<std::size_t>(outcome)];
      if (count == 0) continue;
      // The depth with the most pages fills all 560 units and the others are drawn to the same
      // scale. With a widest total of 40, a depth of 10 pages is 10 * 560 / 40 = 140 wide, and 3
      // crawled pages among them take 42. The division is done in double, as whole numbers would
      // drop the fraction of every part.
      const double width = static_cast<double>(count) * kBarWidth / widest;
      html += "<rect x=\"" + number(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
              number(width) + "\" height=\"" + std::to_string(kRow - 6) + "\" fill=\"" +
              colour_of(outcome) + "\"><title>" + std::to_string(count) + " " +
              HtmlReport::escape(outcome_key(outcome)) + "</title></rect>";
      // The next part starts where this one ends; after the last one, x is the end of the bar and
      // places the total.
      x += width;
    }
    html += "<text x=\"" + number(x + 4) + "\" y=\"" + std::to_string(y + 15) + "\">" +
            std::to_string(depth.total()) + "</text>\n";
    y += kRow;
  }
  html += "</svg>\n<table><tr><th>Depth</th>";
  for (PageOutcome outcome : all_outcomes())
    html += "<th>" + HtmlReport::escape(outcome_key(outcome)) + "</th>";
  html += "</tr>\n";
  for (const auto& depth : figures.depths()) {
    html += "<tr><td class=\"n\">" + std::to_string(depth.depth) + "</td>";
    // The cells follow the order of counts and the headings that of all_outcomes(). The two must
    // agree, or numbers end up under the wrong outcome.
    for (int count : depth.counts) html += "<td class=\"n\">" + std::to_string(count) + "</td>";
    html += "</tr>\n";
  }
  html += "</table>\n";
}

// Pages ended (and of them crawled) against the seconds since the start.
void timeline_chart(std::string& html, const ReportFigures& figures) {
  html += "<h2>Pages over time</h2>\n";
  const auto& points = figures.timeline();
  // A line needs two points, so a timeline with a single point is treated like an empty one.
  if (points.size() < 2) {
    html += "<p>No page was visited.</p>\n";
    return;
  }
  constexpr int kWidth = 600, kHeight = 180, kLeft = 40, kBottom = 20;
  // Both scales are taken from the last point, so it must hold the largest time and the largest
  // count, or the lines would leave the plot. The lower limits keep the divisions below from
  // dividing by zero when the last point is at 0 seconds or has no page ended.
  const double last_second = std::max(points.back().seconds, 0.001);
  const double most = std::max(points.back().ended, 1);
  // Maps each point into the plot, which begins 40 units from the left and 5 from the top. SVG's y
  // grows downwards, so the value is subtracted from the height. With a last second of 20 and 50
  // pages ended, a point at 5 s with 10 pages lands at x = 40 + 5 / 20 * 600 = 190 and y = 180 -
  // 10 / 50 * 180 + 5 = 149.
  auto polyline = [&](auto value, const char* colour) {
    std::string line = "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" +
                       std::string(colour) + "\" points=\"";
    for (const auto& point : points) {
      line += number(kLeft + point.seconds / last_second * kWidth) + "," +
              number(kHeight - value(point) / most * kHeight + 5) + " ";
    }
    return line + "\"/>\n";
  };
  html += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
          std::to_string(kLeft + kWidth + 20) + "\" height=\"" +
          std::to_string(kHeight + kBottom + 10) +
          "\" role=\"img\" aria-label=\"Pages over time\">\n";
  // The axis lies at y = 185, exactly where polyline() puts a value of 0.
  html += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kHeight + 5) +
          "\" x2=\"" + std::to_string(kLeft + kWidth) + "\" y2=\"" + std::to_string(kHeight + 5) +
          "\" stroke=\"#999\"/>\n";
  html += "<text x=\"0\" y=\"12\">" + std::to_string(points.back().ended) + "</text>";
  html += "<text x=\"0\" y=\"" + std::to_string(kHeight + 5) + "\">0</text>";
  html += "<text x=\"" + std::to_string(kLeft + kWidth - 40) + "\" y=\"" +
          std::to_string(kHeight + kBottom + 5) + "\">" + number(last_second) + " s</text>\n";
  // Both lines are scaled by the number of pages ended, so their heights can be compared. The
  // crawled line is drawn second and covers the other where they coincide.
  html += polyline([](const ReportFigures::TimePoint& p) { return double(p.ended); }, "#0969da");
  html += polyline([](const ReportFigures::TimePoint& p) { return double(p.crawled); }, "#2da44e");
  html +=
      "</svg>\n<p class=\"legend\"><span><i style=\"background:#0969da\"></i>pages "
      "ended</span><span><i style=\"background:#2da44e\"></i>pages crawled</span></p>\n";
}

void failures_section(std::string& html, const ReportFigures& figures) {
  html += "<h2>Failed pages (" + std::to_string(figures.failed_pages()) + ")</h2>\n";
  if (figures.failure_groups().empty()) {
    html += "<p>No page failed.</p>\n";
    return;
  }
  for (const auto& group : figures.failure_groups()) {
    html += "<h3>" + HtmlReport::escape(group.reason) + " (" + std::to_string(group.pages.size()) +
            ")</h3>\n";
    html += "<table class=\"failures\"><tr><th>URL</th><th>First linked from</th></tr>\n";
    for (const ReportPage* page : group.pages) {
      // An empty referrer means no page linked here, so the cell names it a start URL instead of
      // holding an empty address.
      html += "<tr><td>" + address(page->url) + "</td><td>" +
              (page->referrer.empty() ? std::string("(start URL)") : address(page->referrer)) +
              "</td></tr>\n";
    }
    html += "</table>\n";
  }
}

void slowest_section(std::string& html, const ReportFigures& figures) {
  html += "<h2>Slowest pages</h2>\n";
  if (figures.slowest().empty()) {
    html += "<p>No page was visited.</p>\n";
    return;
  }
  html += "<table><tr><th>Seconds</th><th>Outcome</th><th>URL</th><th>Title</th></tr>\n";
  for (const ReportPage* page : figures.slowest()) {
    html += "<tr><td class=\"n\">" + number(page->seconds) + "</td><td>" +
            HtmlReport::escape(outcome_key(page->outcome)) + "</td><td>" + address(page->url) +
            "</td><td>" + HtmlReport::escape(page->title) + "</td></tr>\n";
  }
  html += "</table>\n";
}

void uploads_section(std::string& html, const JobReport& report) {
  // Without uploads there is no section at all; with uploads and no failure the section stays and
  // says so.
  if (!report.uploads) return;
  html += "<h2>Upload failures (" + std::to_string(report.upload_stats.failed) + ")</h2>\n";
  if (report.upload_failures.empty()) {
    html += "<p>No upload failed.</p>\n";
    return;
  }
  html += "<table><tr><th>Status</th><th>URL</th><th>Answer</th></tr>\n";
  for (const auto& failure : report.upload_failures) {
    // The status is optional and may be read only when present; a failure without one is shown as
    // "no answer".
    html += "<tr><td class=\"n\">" +
            (failure.status ? std::to_string(*failure.status) : std::string("no answer")) +
            "</td><td>" + address(failure.url) + "</td><td>" + HtmlReport::escape(failure.message) +
            "</td></tr>\n";
  }
  html += "</table>\n";
  // The heading counts all failures from the statistics, while the table holds just those kept in
  // the list; this line accounts for the rest.
  if (report.upload_failures_not_listed > 0)
    html += "<p>" + std::to_string(report.upload_failures_not_listed) + " more not listed.</p>\n";
}

// An incremental crawl's pages by what they are to the crawl state: a count and a list each.
void changes_section(std::string& html, const JobReport& report) {
  if (!report.changes) return;
  const state::ChangeSummary& changes = *report.changes;
  html += "<h2>Changes since the last run</h2>\n";
  // Points at the four lists rather than copying them, as they can hold every address of a site.
  // The order here is the order on the page.
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"New", &changes.new_pages},
      {"Changed", &changes.changed},
      {"Unchanged", &changes.unchanged},
      {"Gone", &changes.gone}};
  for (const auto& [name, urls] : lists) {
    // The name doubles as the element's id in lower case, "New" giving "new", so it has to stay a
    // single word.
    html += "<details id=\"" + text::ascii_lower(name) + "\"><summary>" + name + ": " +
            std::to_string(urls->size()) + "</summary>\n<ul>\n";
    for (const auto& url : *urls) html += "<li>" + address(url) + "</li>\n";
    html += "</ul></details>\n";
  }
  if (!changes.whole_site)
    html +=
        "<p>The page limit cut the crawl short: only pages that answered 404 or 410 count as "
        "gone.</p>\n";
  if (!changes.gone.empty())
    html +=
        "<p>Gone pages stay in the collection they were uploaded to: the service has no "
        "removal, remove them there by hand.</p>\n";
  if (report.changes_not_listed > 0)
    html += "<p>" + std::to_string(report.changes_not_listed) + " more not listed.</p>\n";
}

void pages_section(std::string& html, const JobReport& report) {
  // The summary counts the pages listed, not those visited: with 500 listed and 20 left out it
  // says 500, and the line after the table adds the 20.
  html += "<h2>Every page</h2>\n<details><summary>" + std::to_string(report.pages.size()) +
          " pages</summary>\n<table><tr><th>Depth</th><th>Outcome</th><th>Seconds</th>"
          "<th>URL</th><th>Title or reason</th></tr>\n";
  for (const auto& page : report.pages) {
    // A crawled page is described by its title; any other outcome shows its detail, which is where
    // the reason is.
    const std::string& note = page.outcome == PageOutcome::Crawled ? page.title : page.detail;
    html += "<tr><td class=\"n\">" + std::to_string(page.depth) + "</td><td>" +
            HtmlReport::escape(outcome_key(page.outcome)) +
            (page.status ? " (" + std::to_string(*page.status) + ")" : std::string()) +
            "</td><td class=\"n\">" + number(page.seconds) + "</td><td>" + address(page.url) +
            "</td><td>" + HtmlReport::escape(note) + "</td></tr>\n";
  }
  html += "</table>\n</details>\n";
  if (report.pages_not_listed > 0)
    html += "<p>" + std::to_string(report.pages_not_listed) + " more pages not listed.</p>\n";
}

}  // namespace

// Replaces the five characters that have a meaning in HTML. Both kinds of quote are included
// because results are also placed inside attributes, as address() does. Each input character is
// looked at once, so the ampersands written here are not escaped again. UTF-8 text passes
// unchanged, since the bytes of its longer characters never equal these five.
std::string HtmlReport::escape(std::string_view text) {
  std::string escaped;
  // Enough when nothing is replaced; otherwise the string grows as needed.
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string HtmlReport::render(const JobReport& report) {
  const ReportFigures figures(report);
  // Inline style has to be allowed, as both the style element and the coloured squares of the
  // legends depend on it. Anything added later that needs a script or a remote file would be
  // blocked by this policy.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      // Nothing from elsewhere, ever: the page stays as it was written, offline too.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; img-src data:\">\n"
      "<title>Quarn Web Indexer report, " +
      escape(report.started_at) + "</title>\n<style>" + kStyle + "</style></head><body>\n";
  html += "<h1>Quarn Web Indexer report</h1>\n<p>Started " + escape(report.started_at) + ", ran " +
          number(report.elapsed) + " s. Outcome: <strong id=\"outcome\" class=\"" +
          escape(report.outcome) + "\">" + escape(report.outcome) + "</strong></p>\n";
  if (!report.failure.empty()) html += "<p class=\"Failed\">" + escape(report.failure) + "</p>\n";
  settings_section(html, report);
  totals_section(html, report);
  render_fallbacks_section(html, report);
  depth_chart(html, figures);
  timeline_chart(html, figures);
  failures_section(html, figures);
  slowest_section(html, figures);
  uploads_section(html, report);
  changes_section(html, report);
  pages_section(html, report);
  html += "</body></html>\n";
  return html;
}

}  // namespace quarn::report
