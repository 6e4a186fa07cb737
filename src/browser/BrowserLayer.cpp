#include "browser/BrowserLayer.h"

#include <boost/asio/this_coro.hpp>

#include "browser/ChromiumLocator.h"

namespace quarn::browser {

BrowserLayer::BrowserLayer(LayerOptions options, log::Logger logger)
    : options_(std::move(options)), logger_(logger) {}

BrowserLayer::~BrowserLayer() {
  stop();
}

std::vector<std::string> BrowserLayer::launch_args(Visibility visibility,
                                                   const HostFacts& host) const {
  // Quiet on a machine without internet: no background networking, updates, sync, first-run
  // UI or crash reporting; no throttling of pages we are waiting on. The IPC flooding
  // protection stays on: without it one page calling history.pushState in a loop floods the
  // browser process, and every other tab's commands wait behind it. Each tab already runs in a
  // renderer process of its own (same-site tabs included), so a page that keeps its renderer
  // busy stalls only itself.
  std::vector<std::string> args = {
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-component-extensions-with-background-pages",
      "--disable-breakpad",
      "--disable-client-side-phishing-detection",
      "--disable-field-trial-config",
      "--metrics-recording-only",
      "--password-store=basic",
      "--use-mock-keychain",
      "--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider,"
      "LensOverlay,HttpsUpgrades",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--disable-hang-monitor",
      "--disable-popup-blocking",
      "--disable-prompt-on-repost",
      "--disable-back-forward-cache",
      "--no-startup-window",
  };
  if (visibility == Visibility::Headless) {
    args.insert(args.end(), {"--headless", "--hide-scrollbars", "--mute-audio"});
  }
  // Its sandbox and its shared memory, as this machine allows.
  const auto host_flags = host.chromium_flags();
  args.insert(args.end(), host_flags.begin(), host_flags.end());
  args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
  return args;
}

runtime::Awaitable<std::unique_ptr<Browser>> BrowserLayer::launch(Visibility visibility) {
  const bool shell = visibility == Visibility::Headless && options_.headless_shell;
  auto executable = ChromiumLocator::locate(
      options_.browser_dir, shell ? ChromiumBuild::HeadlessShell : ChromiumBuild::Full);
  logger_.info("Launching Chromium: " + executable.string() +
               (visibility == Visibility::Headless ? " (headless)" : " (visible)"));
  const HostFacts host = HostFacts::of_this_machine();
  if (host.sandbox_left_to_container())
    logger_.info("Chromium runs without its sandbox: this container cannot make its namespaces");
  logger_.debug_with([&host] {
    std::string flags;
    for (const auto& flag : host.chromium_flags()) flags += " " + flag;
    return "Chromium's flags for this machine:" + (flags.empty() ? std::string(" none") : flags);
  });
  auto process = std::make_shared<ChromiumProcess>(executable, launch_args(visibility, host));
  launched_.push_back(process);
  auto executor = co_await boost::asio::this_coro::executor;
  auto browser = std::make_unique<Browser>(std::move(process), executor);
  co_await browser->connect();
  co_return browser;
}

void BrowserLayer::stop() {
  for (auto& weak : launched_) {
    if (auto process = weak.lock()) process->kill_all();
  }
  launched_.clear();
}

}  // namespace quarn::browser
