/*
 * Runs the collections client against a fake service and checks both the requests it sends and the
 * entries it returns. Each test supplies a function from page number to reply. The helper list
 * then drives one complete fetch on an event loop of its own and gathers entries and error
 * messages, while the fake service records request targets and authorization headers for
 * comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PortalTestSupport.h"
#include "portal/CollectionsClient.h"
#include "runtime/EventLoop.h"

namespace quarn::portal {
namespace {

using testing::collections_body;
using testing::FakeCollectionService;
using testing::json;
using testing::PageReply;

struct Listing {
  std::vector<CollectionEntry> entries;
  std::vector<std::string> errors;
};

// The strings are taken by value so that the coroutine owns them across suspensions. The client
// and the listing are references and must outlive the run, as they do in list.
runtime::Awaitable<void> fetch_into(CollectionsClient& client, std::string token,
                                    std::string search_term, Listing& listing) {
  listing.entries = co_await client.fetch_collections(std::move(token), std::move(search_term));
}

Listing list(const ListingOptions& options, const std::string& search_term = "",
             const std::string& token = "tok") {
  // Declared before the client because the error callback refers to it. The loop also comes before
  // the client, so the client is destroyed first.
  Listing listing;
  runtime::EventLoop loop;
  CollectionsClient client(
      loop, [&listing](const std::string& message) { listing.errors.push_back(message); }, options);
  loop.run_until_complete(fetch_into(client, token, search_term, listing));
  return listing;
}

std::string name_of(int i) {
  char name[16];
  // Pads to three digits, so 7 gives "c007" and 101 gives "c101", matching the names in the
  // generated page bodies.
  std::snprintf(name, sizeof name, "c%03d", i);
  return name;
}

struct PagingCase {
  const char* what;
  std::vector<PageReply> pages;  // the answers to pages 1, 2, ... in order
  std::size_t entries;
};

TEST(CollectionsClient, pages_until_a_short_page_or_a_failure_and_keeps_what_came_before) {
  const PageReply full1{200, collections_body(1, 100)};
  const PageReply full2{200, collections_body(101, 100)};
  // A page counts as full at 100 entries, the page size requested. 42 entries therefore end the
  // listing after one request, while exactly 100 need a second request to learn that nothing
  // follows.
  const PagingCase cases[] = {
      {"a short first page is the last", {{200, collections_body(1, 42)}}, 42},
      {"exactly 100 entries ask for one more page, whose empty list ends it",
       {full1, {200, R"({"pages": []})"}},
       100},
      {"a status other than 200 after full pages loses nothing",
       {full1, full2, {404, R"({"detail": "no such page"})"}},
       200},
      {"an unreadable page 3 keeps pages 1 and 2", {full1, full2, {200, R"({"pages": [)"}}, 200},
      {"a rejected token on page 1 gives nothing", {{401, R"({"detail": "expired"})"}}, 0},
      {"an answer without pages gives nothing", {{200, R"({"total": 0})"}}, 0},
      {"pages that is not a list ends the listing", {full1, {200, R"({"pages": {}})"}}, 100},
      {"an answer that is not an object ends the listing", {{200, "[]"}}, 0},
      {"an answer not declared as JSON ends the listing",
       {full1, {200, collections_body(101, 100), "text/html"}},
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCollectionService service([&c](int page) {
      // A page beyond the scripted ones gets status 500 instead of an access outside the vector,
      // and the extra request shows up in the count below.
      if (page < 1 || page > static_cast<int>(c.pages.size())) return PageReply{500, "{}"};
      return c.pages[page - 1];
    });
    Listing listing = list(service.options());
    EXPECT_TRUE(listing.errors.empty());
    // One request per scripted page shows that the client neither stopped early nor asked again
    // after the page that ended the listing.
    EXPECT_EQ(service.targets().size(), c.pages.size());
    ASSERT_EQ(listing.entries.size(), c.entries);
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
      // Entries are numbered from 1 across pages, so index 100 must be c101. The assertion stops
      // at the first mismatch instead of reporting up to 200 of them.
      ASSERT_EQ(listing.entries[i],
                (CollectionEntry{name_of(int(i) + 1), "id-" + name_of(int(i) + 1), "me"}));
    }
  }
}

TEST(CollectionsClient, sends_the_query_in_the_service_order_with_the_bearer_token) {
  FakeCollectionService service([](int page) {
    return PageReply{200, page == 1 ? collections_body(1, 100) : collections_body(101, 3)};
  });
  // %3A is an encoded colon, so the filter reads created_by:me. It is repeated on each page, with
  // only the page number changing.
  const std::string own = "&order_by=name&asc=true&filter_constraint=created_by%3Ame";
  Listing listing = list(service.options(), "", "abc.def-1_~");
  EXPECT_EQ(listing.entries.size(), 103u);
  EXPECT_EQ(service.targets(),
            (std::vector<std::string>{"/api/v2/collection?page=1&page_size=100" + own,
                                      "/api/v2/collection?page=2&page_size=100" + own}));
  EXPECT_EQ(service.authorizations(),
            (std::vector<std::string>{"Bearer abc.def-1_~", "Bearer abc.def-1_~"}));
}

TEST(CollectionsClient, a_search_sends_the_trimmed_text_and_a_blank_one_lists_the_own) {
  struct SearchCase {
    std::string search_term;
    std::string last_parameter;
  };
  // Blanks around the text are removed before it is encoded. An & or = inside it becomes %26 or
  // %3D and so cannot start another parameter. Text that is blank throughout is treated like no
  // search.
  const SearchCase cases[] = {
      {"  my docs\t", "infix=my%20docs"},
      {"a&b=c", "infix=a%26b%3Dc"},
      {" \t \n", "filter_constraint=created_by%3Ame"},
      {"", "filter_constraint=created_by%3Ame"},
  };
  for (const auto& c : cases) {
    FakeCollectionService service([](int) { return PageReply{200, collections_body(1, 1)}; });
    Listing listing = list(service.options(), c.search_term);
    EXPECT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(
        service.targets(),
        (std::vector<std::string>{
            "/api/v2/collection?page=1&page_size=100&order_by=name&asc=true&" + c.last_parameter}))
        << c.search_term;
  }
}

TEST(CollectionsClient, reduces_objects_to_entries_with_the_fall_backs_and_drops_frozen_ones) {
  // A missing name or namespace_id falls back to namespace, and a missing created_by to "unknown".
  // A field that is present but empty stays empty, so "ns-e" is not used. The number 7 becomes the
  // text "7", and a null name becomes empty. Of the eight objects only the one with is_frozen set
  // to true is left out.
  json pages = json::array({
      {{"name", "Alpha"},
       {"namespace_id", "alpha-id"},
       {"namespace", "ns-a"},
       {"created_by", "ann"}},
      {{"namespace", "ns-b"}, {"created_by", "bob"}},
      {{"name", "Gamma"}},
      json::object(),
      {{"name", ""}, {"namespace_id", ""}, {"namespace", "ns-e"}, {"created_by", ""}},
      {{"name", "Frozen"}, {"is_frozen", true}},
      {{"name", "Thawed"}, {"is_frozen", false}},
      {{"name", nullptr}, {"namespace_id", 7}, {"created_by", "cy"}},
  });
  FakeCollectionService service([&pages](int) {
    return PageReply{200, json{{"pages", pages}}.dump()};
  });
  Listing listing = list(service.options());
  EXPECT_TRUE(listing.errors.empty());
  EXPECT_EQ(listing.entries, (std::vector<CollectionEntry>{
                                 {"Alpha", "alpha-id", "ann"},
                                 {"ns-b", "ns-b", "bob"},
                                 {"Gamma", "", "unknown"},
                                 {"", "", "unknown"},
                                 {"", "", ""},
                                 {"Thawed", "", "unknown"},
                                 {"", "7", "cy"},
                             }));
}

TEST(CollectionsClient, an_entry_that_is_not_an_object_is_reported_and_drops_everything) {
  FakeCollectionService service([](int page) {
    // Unlike a failed page, which keeps the earlier ones, a malformed entry on page 2 also
    // discards the 100 entries of page 1 and the valid one beside it.
    return page == 1 ? PageReply{200, collections_body(1, 100)}
                     : PageReply{200, R"({"pages": [{"name": "ok"}, "not an object"]})"};
  });
  Listing listing = list(service.options());
  EXPECT_TRUE(listing.entries.empty());
  EXPECT_EQ(
      listing.errors,
      (std::vector<std::string>{"Collections Error: a collection entry is not a JSON object"}));
}

TEST(CollectionsClient, an_untrusted_certificate_ends_the_listing_quietly) {
  FakeCollectionService service([](int) { return PageReply{200, collections_body(1, 3)}; });
  ListingOptions options = service.options();
  options.http.ca_file.reset();  // the system's authorities do not know the test CA
  Listing listing = list(options);
  // A failed certificate check is handled like a failed first page: no entries and no error
  // message.
  EXPECT_TRUE(listing.entries.empty());
  EXPECT_TRUE(listing.errors.empty());
}

TEST(CollectionsClient, a_service_that_never_stops_paging_is_cut_off_at_the_page_cap) {
  FakeCollectionService service([](int page) {
    // Page 3 starts at (3 - 1) * 100 + 1 = 201. Every page is full, so only the cap can end the
    // listing.
    return PageReply{200, collections_body((page - 1) * 100 + 1, 100)};
  });
  ListingOptions options = service.options();
  options.max_pages = 3;
  Listing listing = list(options);
  EXPECT_EQ(service.targets().size(), 3u);
  // Three pages of 100 are kept, and reaching the cap is not reported as an error.
  EXPECT_EQ(listing.entries.size(), 300u);
  EXPECT_TRUE(listing.errors.empty());
  // At 100 entries a page the default cap allows up to 100,000 entries.
  EXPECT_EQ(ListingOptions().max_pages, 1000);
}

}  // namespace
}  // namespace quarn::portal
