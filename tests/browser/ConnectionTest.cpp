#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <memory>
#include <string>

#include "browser/BrowserError.h"
#include "browser/Connection.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Task.h"

using namespace quarn;
using namespace quarn::browser;
using quarn::runtime::Awaitable;

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The browser's ends of the two pipes, played by the test.
struct FakeBrowser {
  int commands[2] = {-1, -1};
  int messages[2] = {-1, -1};

  FakeBrowser() {
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(messages, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2 failed");
  }
  ~FakeBrowser() {
    ::close(commands[0]);
    ::close(messages[1]);
  }
  void say(std::string text) {
    text.push_back('\0');
    ASSERT_EQ(::write(messages[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

TEST(Connection, a_message_it_cannot_read_fails_only_what_it_belongs_to) {
  FakeBrowser fake;
  runtime::EventLoop loop;
  loop.run_until_complete([](FakeBrowser& fake) -> Awaitable<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    // The connection owns (and closes) our ends.
    auto connection = std::make_shared<Connection>(executor, fake.commands[1], fake.messages[0]);
    std::vector<std::string> events;
    connection->set_browser_handler(
        [&events](const std::string& method, const json&) { events.push_back(method); });
    connection->start();

    // Commands are numbered from 1; each answer is given once its command is under way.
    auto ask = [&](std::string method, std::string answer) -> Awaitable<json> {
      auto task = runtime::spawn(connection->send(method));
      co_await runtime::sleep_for(0.05);
      fake.say(answer);
      co_return co_await task.join();
    };

    json first = co_await ask("Test.one", R"({"id":1,"result":{"value":"a\ud800b"}})");
    EXPECT_EQ(first["value"], std::string("a") + kReplacement + "b");

    try {
      co_await ask("Test.two", "{\"id\":2,\"result\":{\"value\":\"\xFF\"}}");
      ADD_FAILURE() << "an unreadable reply was taken";
    } catch (const BrowserError& e) {
      EXPECT_EQ(e.browser_kind(), BrowserError::Kind::Protocol);
      EXPECT_STREQ(e.what(), "Browser sent a malformed DevTools message in reply to Test.two");
    }

    fake.say("{\"method\":\"Test.broken\",\"params\":{\"value\":\"\xFF\"}}");
    fake.say(R"({"method":"Test.fine","params":{}})");
    json third = co_await ask("Test.three", R"({"id":3,"result":{"value":"ok"}})");
    EXPECT_EQ(third["value"], "ok");
    EXPECT_EQ(events, (std::vector<std::string>{"Test.fine"}));
    EXPECT_FALSE(connection->closed());
    connection->close("done");
  }(fake));
}

}  // namespace
