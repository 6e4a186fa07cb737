#pragma once

#include <string>

#include "browser/Page.h"
#include "runtime/Awaitable.h"

namespace quarn::scraper {

class SiteRobots;

// What a crawl that obeys robots.txt asks before each request of a page: may it be sent, and
// when. The answers come from each origin's robots.txt as SiteRobots reads it.
class RobotsGate {
 public:
  explicit RobotsGate(SiteRobots& robots) : robots_(robots) {}

  // Whether `url` may be requested; reads its origin's robots.txt first when that is not known.
  runtime::Awaitable<bool> allows(std::string url);
  // The same from what is known now, without waiting: Unknown for an origin whose robots.txt
  // has not been read. Serves a page's document gate, which must answer at once.
  browser::DocumentVerdict verdict_now(const std::string& url) const;
  // Waits for the next free turn of `url`'s origin under its Crawl-delay.
  runtime::Awaitable<void> wait_turn(std::string url);

 private:
  SiteRobots& robots_;
};

}  // namespace quarn::scraper
