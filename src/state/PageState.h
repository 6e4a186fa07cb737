#pragma once

#include <string>
#include <vector>

namespace quarn::state {

// Which crawl state a run reads and writes: the pages uploaded to one collection (none in
// discovery mode) from one set of start hosts. A file may hold several; a run sees only its own.
struct StateScope {
  std::string collection;  // empty: discovery runs
  std::string hosts;       // the start URLs' hosts, sorted, one per line

  bool operator==(const StateScope&) const = default;
};

// What the state keeps of one page (one visit identity) since it was last recorded.
struct PageState {
  std::string identity;  // the visit identity of the URL it was queued under
  std::string url;       // its address after redirects
  int status = 0;        // the last answer's status
  std::string etag;
  std::string last_modified;
  std::string content_hash;        // SHA-256 (hex) of the HTML last recorded
  std::vector<std::string> links;  // the links it offered to the crawl
  double last_seen = 0;            // seconds since the epoch
  double last_changed = 0;
  double last_uploaded = 0;  // 0: never uploaded (discovery runs)

  bool operator==(const PageState&) const = default;
};

}  // namespace quarn::state
