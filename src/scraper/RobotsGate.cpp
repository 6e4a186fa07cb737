#include "scraper/RobotsGate.h"

#include <exception>

#include "scraper/SiteRobots.h"

namespace quarn::scraper {

runtime::Awaitable<bool> RobotsGate::allows(std::string url) {
  co_return (co_await robots_.rules_for(url))->allows(url);
}

browser::DocumentVerdict RobotsGate::verdict_now(const std::string& url) const {
  try {
    auto rules = robots_.known_rules(url);
    if (!rules) return browser::DocumentVerdict::Unknown;
    return rules->allows(url) ? browser::DocumentVerdict::Allow : browser::DocumentVerdict::Refuse;
  } catch (const std::exception&) {
    // No origin to ask: the browser will refuse such an address by itself.
    return browser::DocumentVerdict::Allow;
  }
}

runtime::Awaitable<void> RobotsGate::wait_turn(std::string url) {
  co_await robots_.wait_turn(std::move(url));
}

}  // namespace quarn::scraper
