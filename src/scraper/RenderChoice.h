#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scraper/CrawlStats.h"
#include "scraper/PageResult.h"

namespace quarn::scraper {

// How one page is to be taken.
enum class RenderWay {
  Browser,  // in the browser only
  Both,     // in the browser, then with a plain request, and the two compared
  Plain,    // with a plain request; the browser only when the answer needs it
};

// What each host has shown of its pages, and so how its next page is taken: both ways until
// kAgreements pages read alike with and without the browser, then plainly, every kCheckEvery-th
// page both ways again. One difference puts the host in the browser for the rest of the crawl.
// Used from the crawl's loop only.
class RenderChoice {
 public:
  static constexpr int kAgreements = 5;
  static constexpr int kCheckEvery = 20;

  // The way for the host's next page; a plain page is counted towards the next check.
  RenderWay next_way(const std::string& host);
  void agreed(const std::string& host);
  // Returns true when this difference put the host back in the browser (its first).
  bool differed(const std::string& host);

 private:
  struct Host {
    int agreements = 0;
    int plain_pages = 0;
    bool browser_only = false;
  };
  std::map<std::string, Host> hosts_;
};

// The crawl's closing lines on how its pages were taken: "Pages taken in the browser: 7",
// "Pages taken with a plain request: 30", "Hosts taken back into the browser: 1".
std::string rendering_lines(const CrawlStats& stats);

// What one page's content areas come to, as compared: their links and their text.
struct AreaReading {
  PageLinks links;
  std::string text;  // content_area_text
};

// Nothing when the two readings agree: the same internal and the same external links (as sets
// of normalised URLs) and the same words of text in the same order (a word is a run of letters
// and digits: marks alone, such as the "»" or ">>>" of a button a script adds, are not what an
// index reads). Otherwise what differs, for people: "2 links only in the browser
// (internal http://…/a), 1 link only in the plain answer (…)", "text differs at word 120:
// browser '…', plain answer '…'".
std::optional<std::string> reading_difference(const AreaReading& browser, const AreaReading& plain);

}  // namespace quarn::scraper
