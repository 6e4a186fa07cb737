#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "portal/CallbackThread.h"
#include "portal/CollectionEntry.h"
#include "portal/SignInOptions.h"
#include "runtime/Awaitable.h"

namespace quarn::portal {

// One portal sign-in, or one refresh of the collections with a token already held. Without a
// token it opens a visible Chromium on the portal, lets the person sign in there (nothing on the
// portal's pages is read or filled in; only the URLs reached are watched), takes the access
// token from the URL the portal lands on, closes the browser and lists the person's own
// collections.
//
// A stopped sign-in still delivers its result and the failures of its token wait; the browser
// stays open until the sign-in ends by itself.
class LoginThread : public CallbackThread {
 public:
  using SuccessCallback = std::function<void(const std::string& token,
                                             const std::vector<CollectionEntry>& collections)>;

  LoginThread(SuccessCallback callback, ErrorCallback error_callback, LogCallback log_callback,
              std::optional<std::string> existing_token = std::nullopt, SignInOptions options = {});

  // Runs the sign-in or refresh once; a thread is never started twice.
  void start();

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
};

}  // namespace quarn::portal
