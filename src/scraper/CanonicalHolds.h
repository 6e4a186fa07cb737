#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "scraper/PageResult.h"
#include "scraper/PageVisit.h"

namespace quarn::scraper {

// With follow_canonical: the records that wait on their canonical page. A page whose canonical
// link names another page is held until that page's visit has ended. Recorded there (or itself
// left out as a copy of a page that was), the held page is dropped as a copy; not recorded
// (failed, refused, over the limit, answered with an error), the held page is recorded after
// all. So a canonical link never loses both pages, and a loop of canonical links keeps one.
//
// Documents are named by their visit identity. Pure bookkeeping on the crawl's loop.
class CanonicalHolds {
 public:
  // How a document's visit ended, for the pages that name it as canonical.
  enum class Fate {
    Recorded,    // its own record went on
    Copy,        // left out as a copy of a page that was recorded
    NotRecorded  // anything else
  };

  // A page waiting on its canonical page.
  struct Held {
    std::string identity;  // the held page's own
    PageVisit visit;
    PageResult record;
    std::string canonical;  // the page it names, normalised
  };

  std::optional<Fate> fate_of(const std::string& identity) const;
  // True while the document is itself held: another page must not wait on it, or two pages
  // naming each other would wait for ever.
  bool is_held(const std::string& identity) const { return held_identities_.count(identity) > 0; }
  // Holds `page` until the visit of `canonical_identity` ends.
  void hold(const std::string& canonical_identity, Held page);
  // The visit of `identity` ended with `fate`: returns the pages that waited on it.
  std::vector<Held> settle(const std::string& identity, Fate fate);
  // No visit of `identity` will come (it could not be queued): returns the pages that waited on
  // it, and its fate stays unknown.
  std::vector<Held> take(const std::string& identity);
  // Pages still held: none once every queued page has been visited.
  size_t held_count() const { return held_identities_.size(); }

 private:
  std::unordered_map<std::string, Fate> fates_;
  std::unordered_map<std::string, std::vector<Held>> waiting_on_;
  std::unordered_map<std::string, int> held_identities_;
};

}  // namespace quarn::scraper
