#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::browser {

// Every failure of the browser layer, whatever went wrong, is this one type, so that callers
// can tell the browser's failures from all others.
class BrowserError : public Error {
 public:
  enum class Kind {
    Launch,           // the executable could not be started
    Protocol,         // the browser answered a command with an error, or sent garbage
    Timeout,          // a command or a navigation ran past its deadline
    TargetClosed,     // the page (tab, window) or its context is gone
    TargetCrashed,    // the page's renderer crashed
    BrowserGone,      // the browser exited or closed its pipe
    NavigationFailed  // the browser could not load the URL (DNS, connection, TLS, ...)
  };

  BrowserError(Kind kind, const std::string& message)
      : Error(ErrorKind::Browser, message), browser_kind_(kind) {}
  Kind browser_kind() const { return browser_kind_; }

 private:
  Kind browser_kind_;
};

}  // namespace quarn::browser
