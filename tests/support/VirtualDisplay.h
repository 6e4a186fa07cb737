/*
 * Launches Xvfb as a child, learns through a pipe which display number it took, and exports that
 * as DISPLAY. Destruction puts the earlier setting back and then ends the child. The environment
 * belongs to the whole process, so overlapping objects have to be destroyed in reverse order of
 * creation.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quarn::test_support {

// An Xvfb server on a free display number, for tests of visible browser windows. DISPLAY points
// at it while the object lives.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed above, a child that exits without writing a number gives
    // end of file here, and `number` stays empty.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (number.empty()) {
      // A constructor that throws gets no destructor call, so the child is reaped here.
      stop();
      throw std::runtime_error("Xvfb did not start");
    }
    const char* previous = ::getenv("DISPLAY");
    if (previous) previous_ = previous;
    had_previous_ = previous != nullptr;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }

  ~VirtualDisplay() {
    if (had_previous_) {
      ::setenv("DISPLAY", previous_.c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
    stop();
  }

  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace quarn::test_support
