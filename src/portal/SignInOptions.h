#pragma once

#include <functional>
#include <optional>
#include <string>

#include "browser/BrowserLayer.h"
#include "browser/Page.h"
#include "portal/ListingOptions.h"
#include "runtime/Awaitable.h"

namespace quarn::portal {

// How a sign-in runs. The defaults are the product's; tests shorten the waits.
struct SignInOptions {
  // The portal home page; absent: the process's QUARN_HOME_URL, read on first use.
  std::optional<std::string> home_url;
  // Where the visible Chromium comes from (the browser directory chosen at start-up).
  browser::LayerOptions layer;
  // Loading the home page, up to its DOM content.
  int home_page_timeout_ms = 60000;
  // The person's whole sign-in, from the loaded home page to the URL with the token.
  int token_wait_timeout_ms = 60000;
  // The listing that follows the sign-in or makes up a refresh.
  ListingOptions listing;
  // Runs on the sign-in thread beside the wait for the token, with the sign-in page, so that
  // tests can act as the person at the window (press a button, close the window). It is
  // cancelled, and its end awaited, before the page goes away.
  std::function<runtime::Awaitable<void>(browser::Page&)> person_at_window;
};

}  // namespace quarn::portal
