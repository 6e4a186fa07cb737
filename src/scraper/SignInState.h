#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "browser/StorageState.h"

namespace quarn::scraper {

// The browser state of the latest sign-in to a target site: its cookies and each origin's
// local storage. The window owns one for as long as it runs and hands it to every job; the
// job's thread stores the state when a sign-in completes and the UI thread forgets it at
// logout, so every access takes the lock and reads or replaces the whole value.
class SignInState {
 public:
  void store(browser::StorageState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    state_.reset();
  }
  std::optional<browser::StorageState> current() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<browser::StorageState> state_;
};

}  // namespace quarn::scraper
