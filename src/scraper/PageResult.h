#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/ChangeTracker.h"

namespace quarn::scraper {

// One followed or followable link of a page.
struct PageLink {
  std::string href;   // normalised URL
  std::string text;   // the anchor's text pieces, trimmed, joined without a separator
  std::string title;  // the anchor's title attribute, or empty

  bool operator==(const PageLink&) const = default;
};

struct PageLinks {
  std::vector<PageLink> internal;
  std::vector<PageLink> external;
};

struct PageMetadata {
  std::string title;
  std::string url;  // the address after loading, after any redirects
};

// The record of one loaded page.
struct PageResult {
  std::string url;      // as taken from the to-do queue, not the address after redirects
  std::string content;  // the whole page HTML as the browser serialised it
  PageLinks links;
  PageMetadata metadata;
  double crawl_timestamp = 0;
  // In an incremental crawl: the page as the crawl state is to keep it, and what it is to that
  // state. A page the server said is unchanged (304) has no content.
  std::optional<state::PageState> state;
  std::optional<state::PageChange> change;
  // With render auto: true for a page taken in the browser, false for one taken with a plain
  // request. Unset when every page is taken in the browser.
  std::optional<bool> rendered;

  bool unchanged() const { return change == state::PageChange::Unchanged; }
};

// Why a page that loaded gives no record, although nothing failed.
enum class SkipReason {
  NotAPage,          // a PDF, an image, a video or a download: the browser shows no page of it
  Canonical,         // its canonical URL names another page, which is queued instead
  DuplicateContent,  // the same bytes as a page recorded earlier in the crawl
  RobotsTxt,         // the site's robots.txt disallows it: it was never loaded
  RobotsMeta,        // its robots meta tag or X-Robots-Tag header says noindex
};

struct PageSkip {
  SkipReason reason;
  std::string detail;  // for people: "content type application/pdf", "canonical URL …"
};

// What one page attempt came to: a record, or none. With no record, `skipped` tells a page
// left out on purpose from one answered with an HTTP error.
struct PageOutcome {
  std::optional<PageResult> record;
  std::optional<PageSkip> skipped;
  // With follow_canonical: the other page (normalised) that the record's canonical link names.
  // The record then waits on that page's visit and has not yet been judged a copy of another.
  std::optional<std::string> canonical;

  static PageOutcome skip(SkipReason reason, std::string detail) {
    PageOutcome outcome;
    outcome.skipped = PageSkip{reason, std::move(detail)};
    return outcome;
  }
  static PageOutcome recorded(PageResult record, std::optional<std::string> canonical = {}) {
    PageOutcome outcome;
    outcome.record = std::move(record);
    outcome.canonical = std::move(canonical);
    return outcome;
  }
};

// A page that gave no record: answered with an HTTP error status, failed on every attempt, or
// skipped on purpose.
struct PageFailure {
  std::string url;                     // as taken from the to-do queue
  std::optional<int> status;           // the HTTP error answer's status
  std::optional<std::string> error;    // else the last attempt's failure
  std::optional<std::string> skipped;  // or why it was left out (PageSkip::detail)
};

// Told of every page that gave no record, on the crawl's loop.
using PageFailureSink = std::function<void(const PageFailure&)>;

}  // namespace quarn::scraper
