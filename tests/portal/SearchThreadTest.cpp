/*
 * Runs the search thread against the fake listing service and checks its result, error and log
 * callbacks. The service answers with a chosen body, the thread is joined, and the recorded
 * Deliveries are compared. The cases are a match, a malformed entry, a result callback that
 * throws, and a stop while the request is held at the gate.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PortalTestSupport.h"
#include "portal/SearchThread.h"

namespace quarn::portal {
namespace {

using testing::collections_body;
using testing::Deliveries;
using testing::FakeCollectionService;
using testing::Gate;
using testing::PageReply;

TEST(SearchThread, delivers_the_matching_collections_and_writes_no_log_line) {
  FakeCollectionService service([](int) {
    return PageReply{
        200, R"({"pages": [{"name": "Reports", "namespace_id": "r1", "created_by": "eve"}]})"};
  });
  Deliveries got;
  // The spaces around rep are deliberate: the request checked below carries infix=rep, so the text
  // has to be trimmed before it is sent.
  SearchThread thread("tok", " rep ", got.result_callback(), got.error_callback(),
                      got.log_callback(), service.options());
  thread.start();
  thread.join();
  EXPECT_EQ(got.results, (std::vector<std::vector<CollectionEntry>>{{{"Reports", "r1", "eve"}}}));
  EXPECT_TRUE(got.errors.empty());
  EXPECT_TRUE(got.logs.empty());
  EXPECT_EQ(service.targets().at(0),
            "/api/v2/collection?page=1&page_size=100&order_by=name&asc=true&infix=rep");
}

TEST(SearchThread, a_failing_listing_is_reported_and_followed_by_the_empty_result) {
  FakeCollectionService service([](int) { return PageReply{200, R"({"pages": [42]})"}; });
  Deliveries got;
  SearchThread thread("tok", "x", got.result_callback(), got.error_callback(), got.log_callback(),
                      service.options());
  thread.start();
  thread.join();
  EXPECT_EQ(
      got.errors,
      (std::vector<std::string>{"Collections Error: a collection entry is not a JSON object"}));
  // The error does not replace the result: one delivery still follows, holding an empty list.
  EXPECT_EQ(got.results, (std::vector<std::vector<CollectionEntry>>{{}}));
}

TEST(SearchThread, a_failing_result_callback_becomes_a_search_error) {
  FakeCollectionService service([](int) { return PageReply{200, collections_body(1, 2)}; });
  Deliveries got;
  // The listing itself succeeds here; the exception comes from the receiver, on the search thread,
  // which must catch it and pass its text on behind a prefix.
  SearchThread thread(
      "tok", "c",
      [](const std::vector<CollectionEntry>&) { throw std::runtime_error("picker gone"); },
      got.error_callback(), got.log_callback(), service.options());
  thread.start();
  thread.join();
  EXPECT_EQ(got.errors, (std::vector<std::string>{"Search error: picker gone"}));
}

TEST(SearchThread, a_stopped_search_delivers_nothing_of_its_own_but_the_listing_failure) {
  struct StopCase {
    const char* what;
    std::string body;
    std::vector<std::string> errors;
  };
  // The stop holds back the result in both rows, including the empty one that would otherwise
  // follow a listing failure. The listing's own error still comes through.
  const StopCase cases[] = {
      {"a result", collections_body(1, 5), {}},
      {"a listing failure",
       R"({"pages": ["x"]})",
       {"Collections Error: a collection entry is not a JSON object"}},
  };
  for (const auto& c : cases) {
    Gate gate;
    FakeCollectionService service([&](int) {
      gate.pass();
      return PageReply{200, c.body};
    });
    Deliveries got;
    SearchThread thread("tok", "c", got.result_callback(), got.error_callback(), got.log_callback(),
                        service.options());
    thread.start();
    // Ensures that stop() falls between the request and its answer, so the thread still has a
    // result or a failure to deal with afterwards.
    gate.wait_for_arrival();
    thread.stop();
    EXPECT_TRUE(thread.stopped());
    gate.open();
    thread.join();
    EXPECT_TRUE(got.results.empty()) << c.what;
    EXPECT_EQ(got.errors, c.errors) << c.what;
  }
}

}  // namespace
}  // namespace quarn::portal
