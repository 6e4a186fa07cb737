#pragma once

#include <functional>
#include <memory>

class QObject;

namespace quarn::gui {

// Carries calls from any thread onto the UI event loop. Calls run one at a time on the UI
// thread, in the order they were posted, whichever thread posted them. Once the poster is
// closed (the window is going away) posted calls are dropped, so a background thread that
// outlives the window never reaches freed controls and never fails itself.
//
// Built, used for close() and destroyed on the UI thread; post() and the handle from any thread.
class UiPoster {
 public:
  using Call = std::function<void()>;
  using Post = std::function<void(Call)>;

  UiPoster();
  ~UiPoster();
  UiPoster(const UiPoster&) = delete;
  UiPoster& operator=(const UiPoster&) = delete;

  void post(Call call) const;
  // A copyable way to post that stays harmless after the poster is gone.
  Post handle() const;
  // Drops every call posted from now on and every call still waiting.
  void close();

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

}  // namespace quarn::gui
