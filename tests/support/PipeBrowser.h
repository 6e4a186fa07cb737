#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quarn::test_support {

// The browser's ends of the two DevTools pipes, played by the test: a `Connection` is made on
// the other ends (`commands[1]`, `messages[0]`, which it owns and closes), and `say` writes a
// message as the browser would.
struct PipeBrowser {
  int commands[2] = {-1, -1};
  int messages[2] = {-1, -1};

  PipeBrowser() {
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(messages, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2 failed");
  }
  ~PipeBrowser() {
    ::close(commands[0]);
    ::close(messages[1]);
  }
  PipeBrowser(const PipeBrowser&) = delete;
  PipeBrowser& operator=(const PipeBrowser&) = delete;

  void say(std::string text) {
    text.push_back('\0');
    ASSERT_EQ(::write(messages[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

}  // namespace quarn::test_support
