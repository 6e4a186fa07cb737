/*
 * Fetches the collections page by page and turns the JSON objects into picker entries. A blank or
 * filled search term only decides the query's last parameter; both ways share gather_pages, whose
 * result passes through filter_collections once paging is over. Failures have two outcomes: a page
 * that cannot be fetched or read ends the paging and keeps the earlier pages, while an exception
 * outside the page loop's own handler reaches fetch_collections, is reported and yields an empty
 * list. Cancellation passes through both handlers.
 */
#include "portal/CollectionsClient.h"

#include "error/Error.h"
#include "log/ConsoleLog.h"
#include "portal/ListingError.h"
#include "runtime/Errors.h"
#include "service/ServiceEndpoints.h"
#include "text/AsciiCase.h"
#include "text/Trim.h"

namespace quarn::portal {

namespace {

using json = nlohmann::json;

// Only an answer that says it is JSON is read as JSON: an error page of a proxy in front of
// the service is not a listing, whatever its body happens to parse as.
bool declared_json(const std::string& content_type) {
  // Parameters are cut off first: "Application/JSON; charset=utf-8" is compared as
  // "application/json". Without a semicolon the whole value is taken.
  const std::string media = text::ascii_lower(
      text::trim(std::string_view(content_type).substr(0, content_type.find(';'))));
  // The size test asks for something before the suffix: "application/hal+json" passes, a bare
  // "+json" does not.
  return media == "application/json" ||
         (media.size() > 5 && media.compare(media.size() - 5, 5, "+json") == 0);
}

// A member of a collection object as text: text as is, null as the empty text, and any other
// value (a number, say) as its JSON spelling, so that the picker still shows something.
std::string text_of(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// The member when present (even empty), else the fall-back member, else the empty text.
std::string member_or_namespace(const json& collection, const char* member) {
  // Presence decides, not content: a member that is null gives the empty text and does not fall
  // back to the namespace.
  if (auto it = collection.find(member); it != collection.end()) return text_of(*it);
  if (auto it = collection.find("namespace"); it != collection.end()) return text_of(*it);
  return {};
}

}  // namespace

CollectionsClient::CollectionsClient(runtime::EventLoop& loop, ErrorCallback error_callback,
                                     ListingOptions options)
    : loop_(loop), error_callback_(std::move(error_callback)), options_(std::move(options)) {}

runtime::Awaitable<std::vector<CollectionEntry>> CollectionsClient::fetch_collections(
    std::string token, std::string search_term) {
  std::string failure;
  try {
    http::HttpClient client(loop_, options_.http);
    const http::NameValueList headers = {{"Authorization", "Bearer " + token}};
    std::string term = text::trim(search_term);
    // Awaited inside the try, so that a ListingError reaches the handler below and the client and
    // headers, passed by reference, outlive the listing.
    if (!term.empty()) co_return co_await search_collections(client, headers, term);
    co_return co_await fetch_user_collections(client, headers);
  } catch (const runtime::Cancelled&) {
    // Without this the catch-all below would turn a cancellation into a reported error and an
    // empty list.
    throw;
  } catch (...) {
    failure = failure_text(std::current_exception());
  }
  if (error_callback_) error_callback_("Collections Error: " + failure);
  co_return std::vector<CollectionEntry>{};
}

runtime::Awaitable<std::vector<CollectionEntry>> CollectionsClient::fetch_user_collections(
    http::HttpClient& client, const http::NameValueList& headers) {
  // Frozen entries are dropped only after paging: dropped earlier, they would make a full page
  // look short and end the listing too soon.
  co_return filter_collections(
      co_await gather_pages(client, headers, {"filter_constraint", "created_by:me"}));
}

runtime::Awaitable<std::vector<CollectionEntry>> CollectionsClient::search_collections(
    http::HttpClient& client, const http::NameValueList& headers, const std::string& search_term) {
  co_return filter_collections(co_await gather_pages(client, headers, {"infix", search_term}));
}

runtime::Awaitable<std::vector<nlohmann::json>> CollectionsClient::gather_pages(
    http::HttpClient& client, const http::NameValueList& headers,
    http::NameValueList::value_type filter) {
  const std::string url = options_.base_url
                              ? *options_.base_url + "/api/v2/collection"
                              : service::ServiceEndpoints::current().collections_url();
  std::vector<json> gathered;
  for (int page = 1;; ++page) {
    // Checked before the request: with a limit of 1000, page 1001 is never asked for and the
    // entries gathered so far are still returned.
    if (page > options_.max_pages) {
      log::startup_log.warning("Collections listing stopped after " +
                               std::to_string(options_.max_pages) + " full pages");
      break;
    }
    const http::NameValueList query = {{"page", std::to_string(page)},
                                       {"page_size", std::to_string(page_size)},
                                       {"order_by", "name"},
                                       {"asc", "true"},
                                       filter};
    // Stays empty both when the request throws and when entries_of refuses the answer, so one test
    // below ends the loop for either.
    std::optional<std::vector<json>> entries;
    try {
      http::HttpResponse response =
          co_await client.get(url, query, headers, options_.request_timeout);
      entries = entries_of(response);
    } catch (const runtime::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      // A page that cannot be had ends the listing with what the earlier pages gave.
      log::startup_log.info("Collections listing ended on page " + std::to_string(page) + ": " +
                            e.what());
    }
    if (!entries) break;
    // A short page is the last: 37 entries end the loop, 100 ask for another page. Exactly 200
    // collections therefore take a third request.
    const bool last = entries->size() < static_cast<std::size_t>(page_size);
    gathered.insert(gathered.end(), std::make_move_iterator(entries->begin()),
                    std::make_move_iterator(entries->end()));
    if (last) break;
  }
  co_return gathered;
}

std::optional<std::vector<nlohmann::json>> CollectionsClient::entries_of(
    const http::HttpResponse& response) {
  if (response.status != 200) return std::nullopt;
  if (!declared_json(response.content_type)) return std::nullopt;
  // Malformed JSON gives a discarded value here instead of an exception.
  json body = json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  auto pages = body.find("pages");
  // A missing member counts as an empty page, one of another type as an unusable answer; paging
  // ends in both cases.
  if (pages == body.end()) return std::vector<json>{};
  if (!pages->is_array()) return std::nullopt;
  return pages->get<std::vector<json>>();
}

std::vector<CollectionEntry> CollectionsClient::filter_collections(
    const std::vector<nlohmann::json>& collections) {
  std::vector<CollectionEntry> entries;
  for (const json& collection : collections) {
    // Unlike a failed page, one malformed entry costs the whole listing: fetch_collections reports
    // it and returns nothing.
    if (!collection.is_object()) throw ListingError("a collection entry is not a JSON object");
    auto frozen = collection.find("is_frozen");
    // Only a boolean true leaves the collection out; a missing, null or textual flag keeps it.
    if (frozen != collection.end() && frozen->is_boolean() && frozen->get<bool>()) continue;
    auto owner = collection.find("created_by");
    // A missing owner shows as "unknown", a null one as the empty text.
    entries.push_back({member_or_namespace(collection, "name"),
                       member_or_namespace(collection, "namespace_id"),
                       owner != collection.end() ? text_of(*owner) : std::string("unknown")});
  }
  return entries;
}

}  // namespace quarn::portal
