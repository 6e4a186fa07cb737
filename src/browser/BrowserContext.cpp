/*
 * Manages one Chromium browser context over the DevTools connection it shares with its Browser.
 * initialise() sets the download rule and seeds cookies for the whole context, while new_page()
 * takes a paused tab from the Browser, applies the options and local storage to that tab and then
 * lets it run. storage_state() reads cookies and local storage back in the form used for seeding.
 * Callers own the pages and pages_ holds only raw pointers, so the destructor clears their back
 * pointers and forget() drops an entry.
 */
#include "browser/BrowserContext.h"

#include <algorithm>
#include <map>

#include "browser/Browser.h"

namespace quarn::browser {

namespace {

// Cookie fields the browser reports that it also accepts back.
constexpr const char* kCookieFields[] = {"name",         "value",      "domain",      "path",
                                         "secure",       "httpOnly",   "sameSite",    "priority",
                                         "sourceScheme", "sourcePort", "partitionKey"};

// Copies by list because the browser also reports fields, such as size, that it does not take
// back. A field the cookie lacks is left out rather than sent as null.
json cookie_params(const json& cookies) {
  json params = json::array();
  for (const auto& cookie : cookies) {
    json param = json::object();
    for (const char* field : kCookieFields)
      if (cookie.contains(field)) param[field] = cookie[field];
    // Session cookies are reported with expires -1 and must be sent without it.
    if (cookie.contains("expires") && cookie["expires"].is_number() &&
        cookie["expires"].get<double>() > 0)
      param["expires"] = cookie["expires"];
    params.push_back(std::move(param));
  }
  return params;
}

constexpr const char* kLocalStorageScript =
    "JSON.stringify({origin: location.origin, items: Object.entries(localStorage)})";

}  // namespace

BrowserContext::BrowserContext(Browser& browser, std::string context_id, ContextOptions options,
                               std::optional<StorageState> seed)
    : browser_(browser),
      connection_(browser.connection_),
      context_id_(std::move(context_id)),
      options_(std::move(options)),
      seed_(std::move(seed)) {}

BrowserContext::~BrowserContext() {
  // Pages can outlive their context, so none may keep a pointer to it.
  for (Page* page : pages_) page->owner_ = nullptr;
  // A destructor cannot await, so the request goes out without waiting for its answer; after
  // close() it has already been sent.
  if (!closed_)
    connection_->send_and_forget("Target.disposeBrowserContext",
                                 {{"browserContextId", context_id_}});
}

runtime::Awaitable<void> BrowserContext::initialise() {
  co_await connection_->send("Browser.setDownloadBehavior",
                             {{"behavior", options_.accept_downloads ? "default" : "deny"},
                              {"browserContextId", context_id_}});
  // Browser::create_context() awaits this before handing the context out, so the cookies are in
  // place before the first tab can make a request.
  if (seed_ && !seed_->cookies.empty()) {
    co_await connection_->send("Storage.setCookies", {{"cookies", cookie_params(seed_->cookies)},
                                                      {"browserContextId", context_id_}});
  }
}

// Needs seed_ to hold a value, which prepare_page() checks first. Each origin maps to an array of
// pairs, such as [["theme", "dark"]]; if an origin is listed twice, the later entry replaces the
// earlier. The dump escapes non-ASCII characters and replaces invalid UTF-8 instead of throwing.
std::string BrowserContext::seed_script() const {
  json by_origin = json::object();
  for (const auto& origin : seed_->origins) {
    json items = json::array();
    for (const auto& [key, value] : origin.local_storage) items.push_back({key, value});
    by_origin[origin.origin] = std::move(items);
  }
  // Runs before the page's own scripts in every document of the tab; seeds each origin once
  // per tab so that the page's own later changes are not overwritten on reload.
  return "(() => { const seed = " + by_origin.dump(-1, ' ', true, json::error_handler_t::replace) +
         "; const items = seed[location.origin]; if (!items) return; try {"
         " if (sessionStorage.getItem('__quarn_seeded')) return;"
         " for (const [k, v] of items) localStorage.setItem(k, v);"
         " sessionStorage.setItem('__quarn_seeded', '1'); } catch (e) {} })();";
}

// Returns the commands instead of sending them because there are two users: prepare_page() awaits
// each one, while Browser::release_unclaimed_targets() sends them to a paused pop-up without
// waiting. An option added here reaches both.
std::vector<BrowserContext::Command> BrowserContext::fixed_option_commands(
    const ContextOptions& options) {
  std::vector<Command> commands;
  if (options.emulation) {
    // The screen is reported as large as the viewport: with 1280 by 720 set, scripts read that
    // size for both.
    commands.push_back({"Emulation.setDeviceMetricsOverride",
                        {{"width", options.viewport_width},
                         {"height", options.viewport_height},
                         {"deviceScaleFactor", options.device_scale_factor},
                         {"mobile", options.is_mobile},
                         {"screenWidth", options.viewport_width},
                         {"screenHeight", options.viewport_height}}});
    commands.push_back({"Emulation.setUserAgentOverride",
                        {{"userAgent", options.user_agent}, {"acceptLanguage", options.locale}}});
    commands.push_back({"Emulation.setLocaleOverride", {{"locale", options.locale}}});
    commands.push_back({"Emulation.setTimezoneOverride", {{"timezoneId", options.timezone_id}}});
    commands.push_back(
        {"Emulation.setEmulatedMedia",
         {{"media", ""},
          {"features",
           json::array({{{"name", "prefers-color-scheme"}, {"value", options.color_scheme}},
                        {{"name", "prefers-reduced-motion"}, {"value", options.reduced_motion}},
                        {{"name", "forced-colors"}, {"value", options.forced_colors}}})}}});
    // Lets a tab behave as focused even while another one is in front.
    commands.push_back({"Emulation.setFocusEmulationEnabled", {{"enabled", true}}});
  }
  // Touch, script and CSP settings stand outside the emulation test, so they apply with emulation
  // off too.
  json enabled = {{"enabled", true}};
  if (options.has_touch) commands.push_back({"Emulation.setTouchEmulationEnabled", enabled});
  if (!options.java_script_enabled)
    commands.push_back({"Emulation.setScriptExecutionDisabled", {{"value", true}}});
  if (options.bypass_csp) commands.push_back({"Page.setBypassCSP", enabled});
  return commands;
}

// The tab has been paused since its creation and stays so through all these steps, so their
// effects are in place before its first real load.
runtime::Awaitable<void> BrowserContext::prepare_page(Page& page) {
  const std::string& session = page.session_id();
  co_await page.enable();
  co_await page.intercept_requests(options_.auth_challenges == AuthChallenges::Cancel,
                                   options_.blocked_resource_types);
  if (options_.idle_wait) page.set_idle_wait(*options_.idle_wait);
  page.set_scripts_disabled(!options_.java_script_enabled);
  // Awaited one by one, so that a failing command ends the preparation before the tab is resumed.
  for (auto& [method, params] : fixed_option_commands(options_))
    co_await connection_->send(method, params, session);
  if (seed_ && !seed_->origins.empty()) {
    co_await connection_->send("Page.addScriptToEvaluateOnNewDocument",
                               {{"source", seed_script()}, {"runImmediately", true}}, session);
  }
  // Must stay last: resuming earlier would let a document start without the options or the seeded
  // storage.
  co_await connection_->send("Runtime.runIfWaitingForDebugger", json::object(), session);
}

runtime::Awaitable<std::unique_ptr<Page>> BrowserContext::new_page() {
  if (closed_)
    throw BrowserError(BrowserError::Kind::TargetClosed, "Browser context has been closed");
  auto [target_id, session_id] = co_await browser_.create_target(*this);
  // The counter belongs to the Browser, so pages of different contexts do not share a number.
  auto page =
      std::make_unique<Page>(connection_, target_id, session_id, browser_.next_page_number_++);
  co_await prepare_page(*page);
  // Registered only once prepared: if preparation throws, the page is destroyed without having
  // entered pages_, and no dangling pointer remains.
  page->owner_ = this;
  pages_.push_back(page.get());
  co_return page;
}

// The watcher is kept in the Browser under this context's id, where release_unclaimed_targets()
// looks it up and calls it before the pop-up is resumed, provided the context's policy allows
// pop-ups. An empty watcher removes the entry.
void BrowserContext::watch_popups(PopupWatcher watcher) {
  if (watcher) {
    browser_.popup_watchers_[context_id_] = std::move(watcher);
  } else {
    browser_.popup_watchers_.erase(context_id_);
  }
}

void BrowserContext::forget(Page* page) {
  pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
}

// Cookies come from the whole context, but local storage is read by a script inside each page, so
// only origins open in a tab at this moment are included.
runtime::Awaitable<StorageState> BrowserContext::storage_state() {
  StorageState state;
  json reply =
      co_await connection_->send("Storage.getCookies", {{"browserContextId", context_id_}});
  state.cookies = reply.value("cookies", json::array());

  std::map<std::string, StorageState::Origin> origins;
  // Looping over a copy matters because evaluate() suspends, and new_page() or forget() may change
  // pages_ meanwhile and invalidate its iterators.
  auto pages = pages_;
  for (Page* page : pages) {
    if (page->is_closed()) continue;
    json value;
    try {
      value = co_await page->evaluate(kLocalStorageScript);
    } catch (const BrowserError&) {
      continue;  // an opaque origin (about:blank) has no local storage
    }
    if (!value.is_string()) continue;
    // With exceptions turned off, malformed text gives a discarded value, which the object test
    // below rejects.
    json parsed = json::parse(value.get<std::string>(), nullptr, false);
    if (!parsed.is_object()) continue;
    std::string origin = parsed.value("origin", std::string());
    // Keeps http and https origins and drops others, such as the "null" of an opaque origin.
    if (origin.rfind("http", 0) != 0) continue;
    auto& entry = origins[origin];
    entry.origin = origin;
    // Two tabs on one origin share an entry; clearing it makes the later reading replace the
    // earlier instead of adding duplicates.
    entry.local_storage.clear();
    for (const auto& item : parsed.value("items", json::array())) {
      if (item.is_array() && item.size() == 2 && item[0].is_string() && item[1].is_string())
        entry.local_storage.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
    }
  }
  for (auto& [origin, entry] : origins) state.origins.push_back(std::move(entry));
  co_return state;
}

runtime::Awaitable<void> BrowserContext::close() {
  if (closed_) co_return;
  // Set before the await, so a second close() during the wait returns at once, new_page() refuses
  // and the destructor does not dispose again.
  closed_ = true;
  try {
    co_await connection_->send("Target.disposeBrowserContext", {{"browserContextId", context_id_}},
                               {}, std::chrono::steady_clock::now() + Page::kCloseGrace);
  } catch (const BrowserError&) {
    // The browser is gone, closing or too busy to answer: the context goes with it.
  }
}

}  // namespace quarn::browser
