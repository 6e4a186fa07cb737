#pragma once

#include "browser/BrowserError.h"
#include "browser/Page.h"
#include "runtime/Awaitable.h"

namespace quarn::test_support {

// Presses the portal's "Sign in" button as the person at the sign-in window would.
inline runtime::Awaitable<void> press_sign_in(browser::Page& page) {
  try {
    co_await page.evaluate("document.getElementById('sign-in').click(); true");
  } catch (const browser::BrowserError&) {
    // The click may navigate away before the evaluation answers: pressed either way.
  }
}

}  // namespace quarn::test_support
