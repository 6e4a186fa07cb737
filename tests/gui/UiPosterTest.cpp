/*
 * Checks that calls posted through a handle from another thread wait until the UI thread runs its
 * event loop, then run there in the order posted. Closing the poster drops calls still waiting as
 * well as later ones.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "WindowTesting.h"
#include "gui/UiPoster.h"

using namespace quarn::gui;
using namespace quarn::gui::test;

namespace {

struct Owner {
  std::vector<int> seen;
  std::vector<std::thread::id> threads;

  void note(int call) {
    seen.push_back(call);
    threads.push_back(std::this_thread::get_id());
  }
};

TEST(UiPoster, a_handle_reaches_its_owner_on_the_ui_thread_until_the_poster_closes) {
  auto poster = std::make_unique<UiPoster>();
  Owner owner;
  const UiHandle<Owner> handle(poster->handle(), owner);

  // Joining before the checks means both calls are posted by then, so an empty list proves they
  // are queued, not late.
  std::thread([handle] {
    for (int call : {1, 2}) handle.post([call](Owner& o) { o.note(call); });
  }).join();
  EXPECT_TRUE(owner.seen.empty()) << "posted, not run on the posting thread";
  pump();
  EXPECT_EQ(owner.seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(owner.threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));

  handle.post([](Owner& o) { o.note(3); });  // still waiting when the poster closes
  poster->close();
  std::thread([handle] { handle.post([](Owner& o) { o.note(4); }); }).join();
  poster.reset();
  handle.post([](Owner& o) { o.note(5); });  // the handle outlives the poster harmlessly
  pump();
  EXPECT_EQ(owner.seen, (std::vector<int>{1, 2}));
}

}  // namespace
