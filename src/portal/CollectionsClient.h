#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "http/HttpClient.h"
#include "http/HttpResponse.h"
#include "http/NameValueList.h"
#include "portal/CollectionEntry.h"
#include "portal/ListingOptions.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"

namespace quarn::portal {

// Lists the collections the user can upload to, page by page, through the service's listing
// API: the user's own ones, or every reachable one whose name contains a search text. Frozen
// collections are left out.
//
// Runs on the loop its owner hands in (a sign-in or search thread's); one HTTPS client per
// call, closed when the call ends.
class CollectionsClient {
 public:
  using ErrorCallback = std::function<void(const std::string& message)>;

  static constexpr int page_size = 100;

  CollectionsClient(runtime::EventLoop& loop, ErrorCallback error_callback,
                    ListingOptions options = {});

  // Own collections when `search_term` is blank, else a search for the trimmed text. Never
  // fails towards the caller (cancellation aside): a page that fails ends the listing quietly
  // with what the earlier pages gave; any other failure is reported as
  // "Collections Error: {e}" through the error callback and yields an empty list.
  runtime::Awaitable<std::vector<CollectionEntry>> fetch_collections(std::string token,
                                                                     std::string search_term);
  // The user's own collections.
  runtime::Awaitable<std::vector<CollectionEntry>> fetch_collections(std::string token) {
    return fetch_collections(std::move(token), std::string());
  }

 private:
  using json = nlohmann::json;

  runtime::Awaitable<std::vector<CollectionEntry>> fetch_user_collections(
      http::HttpClient& client, const http::NameValueList& headers);
  runtime::Awaitable<std::vector<CollectionEntry>> search_collections(
      http::HttpClient& client, const http::NameValueList& headers, const std::string& search_term);
  // The paging loop shared by both listings; `filter` is the query's last parameter.
  runtime::Awaitable<std::vector<json>> gather_pages(http::HttpClient& client,
                                                     const http::NameValueList& headers,
                                                     http::NameValueList::value_type filter);
  // The `pages` of one answer, or nothing when the answer ends the listing.
  static std::optional<std::vector<json>> entries_of(const http::HttpResponse& response);
  static std::vector<CollectionEntry> filter_collections(const std::vector<json>& collections);

  runtime::EventLoop& loop_;
  ErrorCallback error_callback_;
  ListingOptions options_;
};

}  // namespace quarn::portal
