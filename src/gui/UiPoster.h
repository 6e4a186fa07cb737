#pragma once

#include <functional>
#include <memory>
#include <utility>

class QObject;

namespace quarn::gui {

// Carries calls from any thread onto the UI event loop. Calls run one at a time on the UI
// thread, in the order they were posted, whichever thread posted them. Once the poster is
// closed (the window is going away) posted calls are dropped, so a background thread that
// outlives the window never reaches freed controls and never fails itself.
//
// Built, used for close() and destroyed on the UI thread; post() and handles from any thread.
class UiPoster {
 public:
  using Call = std::function<void()>;

 private:
  struct Channel;

 public:
  // A copyable way to post, for background threads: it shares the poster's channel, so it
  // stays harmless after the poster is gone.
  class Handle {
   public:
    void post(Call call) const;

   private:
    friend class UiPoster;
    explicit Handle(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    std::shared_ptr<Channel> channel_;
  };

  UiPoster();
  ~UiPoster();
  UiPoster(const UiPoster&) = delete;
  UiPoster& operator=(const UiPoster&) = delete;

  void post(Call call) const;
  Handle handle() const;
  // Drops every call posted from now on and every call still waiting.
  void close();

 private:
  std::shared_ptr<Channel> channel_;
};

// How a background thread reaches one object of the UI thread: each piece of work is posted
// and runs there with the object. The object is touched only in posted calls, which run only
// while the poster is open; its owner closes the poster before the object goes.
template <typename Owner>
class UiHandle {
 public:
  UiHandle(UiPoster::Handle poster, Owner& owner) : poster_(std::move(poster)), owner_(&owner) {}

  template <typename Work>
  void post(Work work) const {
    poster_.post([owner = owner_, work = std::move(work)]() mutable { work(*owner); });
  }

 private:
  UiPoster::Handle poster_;
  Owner* owner_;
};

}  // namespace quarn::gui
