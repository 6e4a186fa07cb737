/*
 * Lets a crawl claim each document once: a caller marks a URL as processing before the crawl and
 * as completed afterwards. The registry calls share two sets and one lock, and all use the visit
 * identity as key.
 */
#include "url/URLHandler.h"

#include "url/Normalization.h"
#include "url/VisitIdentity.h"

namespace quarn::url {

std::string URLHandler::normalize_url(std::string_view href,
                                      std::optional<std::string_view> base_url) const {
  return url::normalize_url(href, base_url);
}

bool URLHandler::is_registered(const std::string& normalized) const {
  return seen_urls_.contains(normalized) || processing_urls_.contains(normalized);
}

runtime::Awaitable<bool> URLHandler::is_seen_or_processing(std::string url) {
  const auto guard = co_await lock_.scoped();
  co_return is_registered(url::visit_identity(url));
}

runtime::Awaitable<bool> URLHandler::mark_as_processing(std::string url) {
  const auto guard = co_await lock_.scoped();
  std::string normalized = url::visit_identity(url);
  // The test and the insert share one guard, so a second claim gets false.
  if (is_registered(normalized)) co_return false;
  processing_urls_.insert(std::move(normalized));
  co_return true;
}

runtime::Awaitable<void> URLHandler::mark_as_completed(std::string url) {
  const auto guard = co_await lock_.scoped();
  std::string normalized = url::visit_identity(url);
  // Erase comes first because the insert moves the key away.
  processing_urls_.erase(normalized);
  seen_urls_.insert(std::move(normalized));
}

}  // namespace quarn::url
