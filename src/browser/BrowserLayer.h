#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/Browser.h"
#include "browser/HostFacts.h"
#include "log/ConsoleLog.h"

namespace quarn::browser {

enum class Visibility { Headless, Visible };

struct LayerOptions {
  std::filesystem::path browser_dir;    // searched first for a Chromium build
  std::vector<std::string> extra_args;  // added to every launch (tests map hosts, say)
  // Headless launches start Chromium's headless shell where one is found: the same engine
  // without the browser's window layer, it takes a fraction of the time to start and to load a
  // page. False: always the full browser.
  bool headless_shell = true;
};

// The browser-automation layer of one job or one sign-in: launches browsers and, when
// stopped (or destroyed), ends every browser it launched that still runs.
class BrowserLayer {
 public:
  explicit BrowserLayer(LayerOptions options = {}, log::Logger logger = log::scraper_log);
  ~BrowserLayer();
  BrowserLayer(const BrowserLayer&) = delete;
  BrowserLayer& operator=(const BrowserLayer&) = delete;

  runtime::Awaitable<std::unique_ptr<Browser>> launch(Visibility visibility);
  void stop();

  // The command line used for a launch on `host`, without the pipe and profile flags.
  std::vector<std::string> launch_args(Visibility visibility, const HostFacts& host) const;

 private:
  LayerOptions options_;
  log::Logger logger_;
  std::vector<std::weak_ptr<ChromiumProcess>> launched_;
};

}  // namespace quarn::browser
