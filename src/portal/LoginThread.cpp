#include "portal/LoginThread.h"

#include <exception>

#include "browser/Browser.h"
#include "browser/BrowserContext.h"
#include "browser/BrowserLayer.h"
#include "browser/Page.h"
#include "log/ConsoleLog.h"
#include "portal/AccessToken.h"
#include "portal/CollectionsClient.h"
#include "portal/ThreadFailure.h"
#include "runtime/Errors.h"
#include "runtime/Task.h"
#include "service/ServiceEndpoints.h"

namespace quarn::portal {

namespace {

constexpr const char* kProcessError =
    "Quarn Portal Authentication: Login process encountered an error";
constexpr const char* kWaitError = "Quarn Portal Authentication Failed: Login process error";
constexpr const char* kEmptyToken =
    "Quarn Portal Authentication Failed: Access token parameter empty";

const log::Logger& logger = log::startup_log;

}  // namespace

struct LoginThread::Shared {
  SuccessCallback callback;
  ErrorCallback error_callback;
  LogCallback log_callback;
  std::optional<std::string> existing_token;
  SignInOptions options;
  std::atomic<bool> interrupted{false};

  void log(const std::string& message) const {
    if (log_callback) log_callback(message);
  }
  void report(const std::string& message) const {
    if (error_callback) error_callback(message);
  }
};

LoginThread::LoginThread(SuccessCallback callback, ErrorCallback error_callback,
                         LogCallback log_callback, std::optional<std::string> existing_token,
                         SignInOptions options)
    : shared_(std::make_shared<Shared>()) {
  shared_->callback = std::move(callback);
  shared_->error_callback = std::move(error_callback);
  shared_->log_callback = std::move(log_callback);
  shared_->existing_token = std::move(existing_token);
  shared_->options = std::move(options);
}

void LoginThread::start() {
  thread_.start([shared = shared_] { return run(shared); }, console_on_failure("Sign-in thread"));
}

void LoginThread::stop() {
  shared_->interrupted = true;
}

bool LoginThread::stopped() const {
  return shared_->interrupted;
}

void LoginThread::join() {
  thread_.join();
}

runtime::Awaitable<void> LoginThread::run(std::shared_ptr<Shared> shared) {
  std::optional<std::string> failure;
  try {
    std::optional<SignInResult> result = co_await perform_login(shared);
    // A stopped sign-in still delivers: the token it obtained is good whatever the window did.
    if (result && shared->callback) shared->callback(result->token, result->collections);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (failure && !shared->interrupted) shared->report(*failure);
}

runtime::Awaitable<std::optional<LoginThread::SignInResult>> LoginThread::perform_login(
    std::shared_ptr<Shared> shared) {
  if (shared->existing_token && !shared->existing_token->empty())
    co_return co_await refresh(shared);
  co_return co_await full_sign_in(shared);
}

runtime::Awaitable<std::optional<LoginThread::SignInResult>> LoginThread::refresh(
    std::shared_ptr<Shared> shared) {
  shared->log("Refreshing Collections");
  // The token is not checked otherwise: one the service rejects lists nothing, and the
  // refresh still succeeds with the empty list.
  CollectionsClient client(shared->error_callback, shared->options.listing);
  std::vector<CollectionEntry> collections =
      co_await client.fetch_collections(*shared->existing_token);
  co_return SignInResult{*shared->existing_token, std::move(collections)};
}

runtime::Awaitable<std::optional<LoginThread::SignInResult>> LoginThread::full_sign_in(
    std::shared_ptr<Shared> shared) {
  enum class Failure { None, Process, TokenWait, EmptyToken };
  const SignInOptions& options = shared->options;
  shared->log("Existing token invalid, starting full login");

  // Declared before the page: the page's navigation observer writes it.
  std::optional<std::string> held_token;
  Failure failure = Failure::None;
  std::string detail;
  std::exception_ptr cancelled;
  // Ending the layer kills every browser it launched, on every way out of this function.
  browser::BrowserLayer layer(options.layer, logger);
  std::unique_ptr<browser::Browser> browser;
  std::unique_ptr<browser::BrowserContext> context;
  std::unique_ptr<browser::Page> page;

  try {
    shared->log("Starting login to Quarn Portal");
    const std::string home_url =
        options.home_url ? *options.home_url : service::ServiceEndpoints::current().home_url();
    browser = co_await layer.launch(browser::Visibility::Visible);
    browser::ContextOptions context_options;
    // The person's own sign-in window: the browser as it comes, not dressed up as a crawler,
    // and a portal may sign in through a pop-up of its identity provider.
    context_options.emulation = false;
    context_options.popups = browser::PopupPolicy::Allow;
    context = co_await browser->new_context(context_options);
    page = co_await context->new_page();
    // Attached before the first navigation, so that every URL from the home page on is seen,
    // in every frame; later tokens replace earlier ones.
    page->on_frame_navigated([&held_token](const browser::FrameNavigation& navigation) {
      if (auto token = AccessToken::find_in(navigation.url)) held_token = std::move(*token);
    });
    co_await page->navigate(home_url, options.home_page_timeout_ms,
                            browser::WaitUntil::DomContentLoaded);
  } catch (const runtime::Cancelled&) {
    cancelled = std::current_exception();
  } catch (const std::exception& e) {
    failure = Failure::Process;
    detail = e.what();
  }

  if (!cancelled && failure == Failure::None) {
    runtime::Task<void> person;
    if (options.person_at_window) person = runtime::spawn(options.person_at_window(*page));
    try {
      // Only the main frame's URL ends the wait; the person has the whole limit to sign in.
      co_await page->wait_for_url(
          [](const std::string& url) { return AccessToken::mentioned_in(url); },
          options.token_wait_timeout_ms, browser::WaitUntil::DomContentLoaded);
      const std::string final_url = page->main_frame_url();
      if (auto token = AccessToken::find_in(final_url)) held_token = std::move(*token);
    } catch (const runtime::Cancelled&) {
      cancelled = std::current_exception();
    } catch (const std::exception& e) {
      failure = Failure::TokenWait;
      detail = e.what();
    }
    if (person.valid()) {
      person.cancel();
      co_await person.wait_finished();
    }
  }

  if (!cancelled && failure == Failure::None && (!held_token || held_token->empty()))
    failure = Failure::EmptyToken;

  if (!cancelled && failure == Failure::None) {
    try {
      page.reset();
      context.reset();
      co_await browser->close();
    } catch (const runtime::Cancelled&) {
      cancelled = std::current_exception();
    } catch (const std::exception& e) {
      failure = Failure::Process;
      detail = e.what();
    }
  }

  std::optional<SignInResult> result;
  if (!cancelled && failure == Failure::None) {
    // Listed before the layer ends, as part of the sign-in.
    CollectionsClient client(shared->error_callback, options.listing);
    std::vector<CollectionEntry> collections = co_await client.fetch_collections(*held_token);
    result = SignInResult{*held_token, std::move(collections)};
  }

  switch (failure) {
    case Failure::None:
      break;
    case Failure::Process:
      logger.error("Portal sign-in failed: " + detail);
      // A stopped sign-in has been given up by the window: its failure is nobody's concern.
      if (!shared->interrupted) shared->report(kProcessError);
      break;
    case Failure::TokenWait:
      logger.error("Portal sign-in: no token URL: " + detail);
      shared->report(kWaitError);
      break;
    case Failure::EmptyToken:
      shared->report(kEmptyToken);
      break;
  }
  page.reset();
  context.reset();
  browser.reset();
  layer.stop();
  if (cancelled) std::rethrow_exception(cancelled);
  co_return result;
}

}  // namespace quarn::portal
