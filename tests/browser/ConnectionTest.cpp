/*
 * Plays a browser over pipes and checks that one unreadable message harms neither the connection
 * nor its neighbours. A coroutine on the event loop sends three commands in turn and feeds back
 * scripted replies and events, so the ids in those replies depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>
#include <memory>
#include <string>

#include "browser/BrowserError.h"
#include "browser/Connection.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Task.h"
#include "support/PipeBrowser.h"

using namespace quarn;
using namespace quarn::browser;
using quarn::runtime::Awaitable;

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

using FakeBrowser = test_support::PipeBrowser;

TEST(Connection, a_message_it_cannot_read_fails_only_what_it_belongs_to) {
  FakeBrowser fake;
  runtime::EventLoop loop;
  loop.run_until_complete([](runtime::EventLoop& loop, FakeBrowser& fake) -> Awaitable<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    // The connection owns (and closes) our ends.
    auto connection = std::make_shared<Connection>(executor, fake.commands[1], fake.messages[0]);
    std::vector<std::string> events;
    connection->set_browser_handler(
        [&events](const std::string& method, const json&) { events.push_back(method); });
    connection->start();

    // Commands are numbered from 1; each answer is given once its command is under way.
    auto ask = [&](std::string method, std::string answer) -> Awaitable<json> {
      // The send runs as its own task because the reply it waits for is written below; the pause
      // lets the command go out first.
      auto task = runtime::spawn(loop, connection->send(method));
      co_await runtime::sleep_for(0.05);
      fake.say(answer);
      co_return co_await task.join();
    };

    json first = co_await ask("Test.one", R"({"id":1,"result":{"value":"a\ud800b"}})");
    EXPECT_EQ(first["value"], std::string("a") + kReplacement + "b");

    try {
      // Here \xFF is a real byte, which UTF-8 never contains, so this command fails with an error
      // naming it.
      co_await ask("Test.two", "{\"id\":2,\"result\":{\"value\":\"\xFF\"}}");
      ADD_FAILURE() << "an unreadable reply was taken";
    } catch (const BrowserError& e) {
      EXPECT_EQ(e.browser_kind(), BrowserError::Kind::Protocol);
      EXPECT_STREQ(e.what(), "Browser sent a malformed DevTools message in reply to Test.two");
    }

    // A broken event has no command to fail and is dropped. Both events are written before the
    // third reply, so they have been read by the time it is checked.
    fake.say("{\"method\":\"Test.broken\",\"params\":{\"value\":\"\xFF\"}}");
    fake.say(R"({"method":"Test.fine","params":{}})");
    json third = co_await ask("Test.three", R"({"id":3,"result":{"value":"ok"}})");
    EXPECT_EQ(third["value"], "ok");
    EXPECT_EQ(events, (std::vector<std::string>{"Test.fine"}));
    EXPECT_FALSE(connection->closed());
    connection->close("done");
  }(loop, fake));
}

}  // namespace
