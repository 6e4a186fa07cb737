#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "portal/CollectionEntry.h"
#include "portal/SignInOptions.h"
#include "runtime/Awaitable.h"
#include "runtime/WorkerThread.h"

namespace quarn::portal {

// One portal sign-in, or one refresh of the collections with a token already held, on a
// thread of its own that never keeps the process alive. Without a token it opens a visible
// Chromium on the portal, lets the person sign in there (nothing on the portal's pages is read
// or filled in; only the URLs reached are watched), takes the access token from the URL the
// portal lands on, closes the browser and lists the person's own collections.
//
// The callbacks are called on the sign-in thread; they must only hand the values on (post
// them to the window's loop). A stopped thread still delivers its result and the failures of
// the token wait; see stop().
class LoginThread {
 public:
  using SuccessCallback = std::function<void(const std::string& token,
                                             const std::vector<CollectionEntry>& collections)>;
  using ErrorCallback = std::function<void(const std::string& message)>;
  using LogCallback = std::function<void(const std::string& message)>;

  LoginThread(SuccessCallback callback, ErrorCallback error_callback, LogCallback log_callback,
              std::optional<std::string> existing_token = std::nullopt, SignInOptions options = {});
  // Dropping the object neither waits for the thread nor ends it.
  ~LoginThread() = default;
  LoginThread(const LoginThread&) = delete;
  LoginThread& operator=(const LoginThread&) = delete;

  // Runs the sign-in or refresh once; a thread is never started twice.
  void start();
  // Only marks the thread: nothing it waits for is shortened or cancelled, and the browser
  // stays open until the sign-in ends by itself. Safe from any thread.
  void stop();
  bool stopped() const;
  // Waits for the thread to end (tests, orderly shutdown); the window never waits.
  void join();

 private:
  struct Shared;
  struct SignInResult {
    std::string token;
    std::vector<CollectionEntry> collections;
  };

  static runtime::Awaitable<void> run(runtime::EventLoop& loop, std::shared_ptr<Shared> shared);
  static runtime::Awaitable<std::optional<SignInResult>> perform_login(
      runtime::EventLoop& loop, std::shared_ptr<Shared> shared);
  static runtime::Awaitable<std::optional<SignInResult>> refresh(runtime::EventLoop& loop,
                                                                 std::shared_ptr<Shared> shared);
  static runtime::Awaitable<std::optional<SignInResult>> full_sign_in(
      runtime::EventLoop& loop, std::shared_ptr<Shared> shared);

  // The steps of a full sign-in. Each fails by throwing; attempt() turns a failure into the
  // report of its kind and lets cancellation pass.
  struct SignInWindow;
  // Opening: a Process failure of the first step, which says why the portal was not reached.
  enum class StepFailure { Opening, Process, TokenWait };
  static runtime::Awaitable<bool> attempt(const Shared& shared, runtime::Awaitable<void> step,
                                          StepFailure kind);
  static runtime::Awaitable<void> open_portal(const Shared& shared, SignInWindow& window);
  static runtime::Awaitable<void> wait_for_token_url(runtime::EventLoop& loop, const Shared& shared,
                                                     SignInWindow& window);
  static runtime::Awaitable<void> close_browser(SignInWindow& window);

  // Everything the thread touches lives here, so the thread may outlive this object.
  std::shared_ptr<Shared> shared_;
  // Flag-only: a stopped sign-in still delivers its token and the failures of its token wait.
  runtime::WorkerThread thread_{runtime::StopPolicy::FlagOnly};
};

}  // namespace quarn::portal
