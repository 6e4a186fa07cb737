#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>
#include <memory>
#include <string>
#include <vector>

#include "browser/ScopedSessionHandler.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "runtime/Task.h"
#include "support/PipeBrowser.h"

using namespace quarn;
using namespace quarn::browser;
using quarn::runtime::Awaitable;

namespace {

// A reader that installs a session's handler and then waits for the browser; a Stop lands
// during the wait. The handler must go with the reader: left behind, the connection would go on
// calling it, and keep alive what it holds.
TEST(ScopedSessionHandler, goes_with_its_scope_when_a_stop_lands_during_a_wait) {
  test_support::PipeBrowser fake;
  runtime::EventLoop loop;
  loop.run_until_complete([](runtime::EventLoop& loop,
                             test_support::PipeBrowser& fake) -> Awaitable<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    auto connection = std::make_shared<Connection>(executor, fake.commands[1], fake.messages[0]);
    connection->start();
    std::vector<std::string> heard;
    auto holder = std::make_shared<int>(0);  // what the handler holds

    auto reading = runtime::spawn(
        loop,
        [](std::shared_ptr<Connection> connection, std::vector<std::string>& heard,
           std::shared_ptr<int> holder) -> Awaitable<void> {
          ScopedSessionHandler handler(connection, "S1",
                                       [&heard, holder](const std::string& method, const json&) {
                                         heard.push_back(method);
                                       });
          holder.reset();
          co_await connection->send("Test.neverAnswered", json::object(), "S1");  // id 1
        }(connection, heard, holder));
    // The browser writes in order: once a later command's reply is read, the event before it
    // has been handled.
    auto event_then_reply = [&](const std::string& event, int id) -> Awaitable<void> {
      auto sync = runtime::spawn(loop, connection->send("Test.sync"));
      co_await runtime::sleep_for(0.05);
      fake.say(R"({"method":")" + event + R"(","sessionId":"S1","params":{}})");
      fake.say(R"({"id":)" + std::to_string(id) + R"(,"result":{}})");
      co_await sync.join();
    };
    co_await event_then_reply("Test.before", 2);
    EXPECT_EQ(holder.use_count(), 2);

    reading.cancel();
    bool cancelled = false;
    try {
      co_await reading.join();
    } catch (const runtime::Cancelled&) {
      cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    co_await event_then_reply("Test.after", 3);

    EXPECT_EQ(heard, std::vector<std::string>{"Test.before"});
    EXPECT_EQ(holder.use_count(), 1);
    connection->close("done");
  }(loop, fake));
}

}  // namespace
