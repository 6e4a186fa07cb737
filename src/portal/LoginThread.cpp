#include "portal/LoginThread.h"

#include <exception>

#include "browser/Browser.h"
#include "browser/BrowserContext.h"
#include "browser/BrowserError.h"
#include "browser/BrowserLayer.h"
#include "browser/Page.h"
#include "error/Error.h"
#include "log/ConsoleLog.h"
#include "log/Secrets.h"
#include "portal/AccessToken.h"
#include "portal/CollectionsClient.h"
#include "portal/SignInFailure.h"
#include "runtime/Errors.h"
#include "runtime/Task.h"
#include "service/EndpointError.h"
#include "service/ServiceEndpoints.h"
#include "text/AsciiCase.h"

namespace quarn::portal {

namespace {

constexpr const char* kProcessError =
    "Quarn Portal Authentication: Login process encountered an error";
constexpr const char* kWaitError = "Quarn Portal Authentication Failed: Login process error";
constexpr const char* kEmptyToken =
    "Quarn Portal Authentication Failed: Access token parameter empty";
constexpr const char* kSettingReason = "Cannot open the Quarn Portal: ";

const log::Logger& logger = log::startup_log;

// The home page opens in the person's browser: a web address with a host, or nothing loads.
void check_home_url(const std::string& url) {
  const std::string scheme = text::ascii_lower(url.substr(0, 8));
  const std::size_t host = scheme.starts_with("https://")  ? 8
                           : scheme.starts_with("http://") ? 7
                                                           : 0;
  if (host == 0 || host >= url.size() ||
      std::string_view("/?#").find(url[host]) != std::string_view::npos) {
    throw service::EndpointError(std::string(service::ServiceEndpoints::home_url_variable) +
                                 " must be an http:// or https:// address with a host name, "
                                 "not '" +
                                 url + "'");
  }
}

std::string home_url(const SignInOptions& options) {
  return options.home_url ? *options.home_url : service::ServiceEndpoints::current().home_url();
}

}  // namespace

struct LoginThread::Shared : Channel {
  SuccessCallback callback;
  std::optional<std::string> existing_token;
  SignInOptions options;
};

LoginThread::LoginThread(SuccessCallback callback, ErrorCallback error_callback,
                         LogCallback log_callback, std::optional<std::string> existing_token,
                         SignInOptions options)
    : CallbackThread("Sign-in thread", ""), shared_(std::make_shared<Shared>()) {
  connect(*shared_, std::move(error_callback), std::move(log_callback));
  shared_->callback = std::move(callback);
  shared_->existing_token = std::move(existing_token);
  shared_->options = std::move(options);
}

void LoginThread::start() {
  run_once(shared_, [shared = shared_](runtime::EventLoop& loop) { return run(loop, shared); });
}

runtime::Awaitable<void> LoginThread::run(runtime::EventLoop& loop,
                                          std::shared_ptr<Shared> shared) {
  std::optional<SignInResult> result = co_await perform_login(loop, shared);
  // A stopped sign-in still delivers: the token it obtained is good whatever the window did.
  if (result && shared->callback) shared->callback(result->token, result->collections);
}

runtime::Awaitable<std::optional<LoginThread::SignInResult>> LoginThread::perform_login(
    runtime::EventLoop& loop, std::shared_ptr<Shared> shared) {
  if (shared->existing_token && !shared->existing_token->empty())
    co_return co_await refresh(loop, shared);
  co_return co_await full_sign_in(loop, shared);
}

runtime::Awaitable<std::optional<LoginThread::SignInResult>> LoginThread::refresh(
    runtime::EventLoop& loop, std::shared_ptr<Shared> shared) {
  shared->log("Refreshing Collections");
  log::Secrets::add(*shared->existing_token);
  // The token is not checked otherwise: one the service rejects lists nothing, and the
  // refresh still succeeds with the empty list.
  CollectionsClient client(loop, shared->error_callback, shared->options.listing);
  std::vector<CollectionEntry> collections =
      co_await client.fetch_collections(*shared->existing_token);
  co_return SignInResult{*shared->existing_token, std::move(collections)};
}

// What one full sign-in holds open. The members end in reverse order (page, context, browser),
// and ending the layer kills every browser it launched, whichever way the sign-in ends.
struct LoginThread::SignInWindow {
  explicit SignInWindow(const browser::LayerOptions& options) : layer(options, logger) {}

  // Declared before the page: the page's navigation observer writes it. Later writes replace
  // earlier ones.
  std::optional<std::string> held_token;
  browser::BrowserLayer layer;
  std::unique_ptr<browser::Browser> browser;
  std::unique_ptr<browser::BrowserContext> context;
  std::unique_ptr<browser::Page> page;
};

runtime::Awaitable<std::optional<LoginThread::SignInResult>> LoginThread::full_sign_in(
    runtime::EventLoop& loop, std::shared_ptr<Shared> shared) {
  shared->log("Existing token invalid, starting full login");
  // Every way out below reports first and only then ends the driver, with the window.
  SignInWindow window(shared->options.layer);
  if (!co_await attempt(*shared, open_portal(*shared, window), StepFailure::Opening))
    co_return std::nullopt;
  if (!co_await attempt(*shared, wait_for_token_url(loop, *shared, window), StepFailure::TokenWait))
    co_return std::nullopt;
  if (!window.held_token || window.held_token->empty()) {
    shared->report(kEmptyToken);
    co_return std::nullopt;
  }
  if (!co_await attempt(*shared, close_browser(window), StepFailure::Process))
    co_return std::nullopt;
  // Listed before the driver ends, as part of the sign-in.
  CollectionsClient client(loop, shared->error_callback, shared->options.listing);
  std::vector<CollectionEntry> collections = co_await client.fetch_collections(*window.held_token);
  co_return SignInResult{*window.held_token, std::move(collections)};
}

runtime::Awaitable<bool> LoginThread::attempt(const Shared& shared, runtime::Awaitable<void> step,
                                              StepFailure kind) {
  std::string detail;
  bool setting_at_fault = false;
  bool timed_out = false;
  try {
    co_await std::move(step);
    co_return true;
  } catch (const runtime::Cancelled&) {
    throw;
  } catch (const browser::BrowserError& e) {
    detail = e.what();
    timed_out = e.browser_kind() == browser::BrowserError::Kind::Timeout;
  } catch (const Error& e) {
    detail = e.what();
    setting_at_fault = e.kind() == ErrorKind::Configuration;
    timed_out = e.kind() == ErrorKind::Timeout;
  } catch (const std::exception& e) {
    detail = e.what();
  }
  switch (kind) {
    case StepFailure::Opening:
    case StepFailure::Process:
      logger.error("Portal sign-in failed: " + detail);
      // A stopped sign-in has been given up by the window: its failure is nobody's concern.
      if (shared.stop.stopped()) break;
      // A service address the person set wrongly: the fixed line alone would not tell them
      // what to mend.
      if (setting_at_fault) {
        shared.log(std::string(kSettingReason) + detail);
      } else if (kind == StepFailure::Opening) {
        // The fixed line alone does not say whether the network, the name or the browser
        // failed; the console's detail is not where a person looks.
        std::string home;
        try {
          home = home_url(shared.options);
        } catch (const Error&) {
          // Read once already by the failed step; unreadable now, the host stays unnamed.
        }
        shared.log(sign_in_failure_line(home, detail, timed_out));
      }
      shared.report(kProcessError);
      break;
    case StepFailure::TokenWait:
      // Reported after a stop too, as an empty token is.
      logger.error("Portal sign-in: no token URL: " + detail);
      shared.report(kWaitError);
      break;
  }
  co_return false;
}

runtime::Awaitable<void> LoginThread::open_portal(const Shared& shared, SignInWindow& window) {
  const SignInOptions& options = shared.options;
  shared.log("Starting login to Quarn Portal");
  const std::string home = home_url(options);
  check_home_url(home);
  window.browser = co_await window.layer.launch(browser::Visibility::Visible);
  browser::ContextOptions context_options;
  // The person's own sign-in window: the browser as it comes, not dressed up as a crawler,
  // and a portal may sign in through a pop-up of its identity provider.
  context_options.emulation = false;
  context_options.popups = browser::PopupPolicy::Allow;
  context_options.auth_challenges = browser::AuthChallenges::Prompt;
  window.context = co_await window.browser->new_context(context_options);
  window.page = co_await window.context->new_page();
  // Attached before the first navigation, so that every URL from the home page on is seen,
  // in every frame.
  window.page->on_frame_navigated(
      [&held_token = window.held_token](const browser::FrameNavigation& navigation) {
        if (auto token = AccessToken::find_in(navigation.url)) {
          log::Secrets::add(*token);
          held_token = std::move(*token);
        }
      });
  co_await window.page->navigate(home, options.home_page_timeout_ms,
                                 browser::WaitUntil::DomContentLoaded);
}

runtime::Awaitable<void> LoginThread::wait_for_token_url(runtime::EventLoop& loop,
                                                         const Shared& shared,
                                                         SignInWindow& window) {
  const SignInOptions& options = shared.options;
  runtime::Task<void> person;
  if (options.person_at_window)
    person = runtime::spawn(loop, options.person_at_window(*window.page));
  std::exception_ptr failure;
  try {
    // Only the main frame's URL ends the wait; the person has the whole limit to sign in.
    co_await window.page->wait_for_url(
        [](const std::string& url) { return AccessToken::mentioned_in(url); },
        options.token_wait_timeout_ms, browser::WaitUntil::DomContentLoaded);
    if (auto token = AccessToken::find_in(window.page->main_frame_url())) {
      log::Secrets::add(*token);
      window.held_token = std::move(*token);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The person's part ends before the page can go away, also when the wait was cancelled.
  if (person.valid()) {
    person.cancel();
    co_await person.wait_finished();
  }
  if (failure) std::rethrow_exception(failure);
}

runtime::Awaitable<void> LoginThread::close_browser(SignInWindow& window) {
  window.page.reset();
  window.context.reset();
  co_await window.browser->close();
}

}  // namespace quarn::portal
