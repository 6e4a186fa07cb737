#include <gtest/gtest.h>

#include <string>

#include "browser/NavigationTracker.h"

using quarn::browser::json;
using quarn::browser::NavigationTracker;

namespace {

const std::string kMain = "MAIN";

void request(NavigationTracker& tracker, const std::string& id, const std::string& loader,
             const std::string& frame = kMain) {
  tracker.on_network_event("Network.requestWillBeSent",
                           {{"requestId", id},
                            {"loaderId", loader},
                            {"frameId", frame},
                            {"request", {{"url", "http://127.0.0.1/" + id}}}});
}

void finished(NavigationTracker& tracker, const std::string& id) {
  tracker.on_network_event("Network.loadingFinished", {{"requestId", id}});
}

void answer(NavigationTracker& tracker, const std::string& loader, const std::string& type) {
  tracker.on_network_event(
      "Network.responseReceived",
      {{"requestId", loader},
       {"loaderId", loader},
       {"frameId", kMain},
       {"type", "Document"},
       {"response", {{"status", 200}, {"url", "http://127.0.0.1/"}, {"mimeType", type}}}});
}

void event(NavigationTracker& tracker, const std::string& loader, const std::string& name) {
  tracker.on_lifecycle_event({{"frameId", kMain}, {"loaderId", loader}, {"name", name}});
}

}  // namespace

// A video's player asks for its file once its document has committed, which may be after the
// next navigation began; once that navigation's document replaces it, the browser ends the
// request without an event.
TEST(NavigationTracker, requests_of_a_replaced_document_stop_counting_and_never_start_again) {
  NavigationTracker tracker(kMain);
  tracker.start();
  request(tracker, "VIDEO", "VIDEO");
  answer(tracker, "VIDEO", "video/mp4");
  finished(tracker, "VIDEO");
  tracker.start();  // the next navigation, while the video's document commits
  request(tracker, "PAGE", "PAGE");
  tracker.on_main_document("VIDEO", "http://127.0.0.1/clip.mp4");
  request(tracker, "player", "VIDEO");
  answer(tracker, "PAGE", "text/html");
  finished(tracker, "PAGE");
  EXPECT_FALSE(tracker.network_quiet());

  tracker.on_main_document("PAGE", "http://127.0.0.1/page");
  EXPECT_TRUE(tracker.network_quiet());
  request(tracker, "late", "VIDEO");
  EXPECT_TRUE(tracker.network_quiet());
  // The new document's own requests, its frames' included, count.
  request(tracker, "image", "PAGE");
  request(tracker, "frame", "FRAME", "CHILD");
  request(tracker, "frame-image", "FRAME", "CHILD");
  finished(tracker, "image");
  finished(tracker, "frame");
  EXPECT_FALSE(tracker.network_quiet());
  finished(tracker, "frame-image");
  EXPECT_TRUE(tracker.network_quiet());
  EXPECT_EQ(tracker.parsed_response("PAGE"), std::nullopt);
  event(tracker, "PAGE", "DOMContentLoaded");
  ASSERT_TRUE(tracker.parsed_response("PAGE"));
  EXPECT_EQ(tracker.parsed_response("PAGE")->mime_type, "text/html");
}

TEST(NavigationTracker, a_document_that_loads_its_own_address_again_is_followed) {
  NavigationTracker tracker(kMain);
  tracker.start();
  request(tracker, "FIRST", "FIRST");
  answer(tracker, "FIRST", "text/html");
  tracker.on_main_document("FIRST", "http://127.0.0.1/self");
  EXPECT_FALSE(tracker.replaced_itself("FIRST"));
  EXPECT_EQ(tracker.newest_of("FIRST"), "FIRST");
  for (const char* loader : {"SECOND", "THIRD"}) {
    request(tracker, loader, loader);
    tracker.on_main_document(loader, "http://127.0.0.1/self");
  }
  EXPECT_TRUE(tracker.replaced_itself("FIRST"));
  EXPECT_EQ(tracker.newest_of("FIRST"), "THIRD");
  // The requests of the loads it replaced never end; the newest one's does.
  EXPECT_FALSE(tracker.network_quiet());
  finished(tracker, "THIRD");
  EXPECT_TRUE(tracker.network_quiet());
  event(tracker, "THIRD", "DOMContentLoaded");
  ASSERT_TRUE(tracker.parsed_response("FIRST"));

  // Going elsewhere ends the run; so does a new navigation, even to the same address.
  tracker.on_main_document("OTHER", "http://127.0.0.1/other");
  EXPECT_FALSE(tracker.replaced_itself("FIRST"));
  tracker.start();
  tracker.on_main_document("AGAIN", "http://127.0.0.1/other");
  EXPECT_FALSE(tracker.replaced_itself("AGAIN"));
  EXPECT_EQ(tracker.newest_of("AGAIN"), "AGAIN");
}
