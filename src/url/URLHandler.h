#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "runtime/Awaitable.h"
#include "runtime/Lock.h"

namespace quarn::url {

// The visit registry of one crawl, with the URL normalisation the crawl compares by.
//
// A normalised URL goes one way through three states: unregistered, in processing_urls (from the
// one mark_as_processing that returned true), in seen_urls (from its first mark_as_completed).
// The registry counts documents: it keys each URL by its visit identity (the normalised text
// without a plain fragment), so the sections of one page are one entry while the routes of a
// single-page application stay apart. Each registry operation computes that key and touches the
// sets under the lock,
// so that it is indivisible even if a later change makes it wait; none waits for anything else
// while it holds the lock.
//
// Belongs to the job thread's loop; all calls come from its tasks.
class URLHandler {
 public:
  using UrlSet = std::unordered_set<std::string>;

  URLHandler() = default;
  URLHandler(const URLHandler&) = delete;
  URLHandler& operator=(const URLHandler&) = delete;

  // Forwards to the free normalize_url; needs no lock.
  std::string normalize_url(std::string_view href,
                            std::optional<std::string_view> base_url = std::nullopt) const;

  // The URL is taken by value: the caller's text may be gone by the time the coroutine runs.
  runtime::Awaitable<bool> is_seen_or_processing(std::string url);
  // True for exactly one call per normalised URL: the one whose crawl goes ahead.
  runtime::Awaitable<bool> mark_as_processing(std::string url);
  // Also for URLs never marked as processing (a queued copy that was refused).
  runtime::Awaitable<void> mark_as_completed(std::string url);

  const UrlSet& seen_urls() const { return seen_urls_; }
  const UrlSet& processing_urls() const { return processing_urls_; }

 private:
  bool is_registered(const std::string& normalized) const;

  UrlSet seen_urls_;
  UrlSet processing_urls_;
  runtime::Lock lock_;
};

}  // namespace quarn::url
