#include "gui/UiPoster.h"

#include <QMetaObject>
#include <QObject>
#include <mutex>

namespace quarn::gui {

// The receiver is a plain QObject of the UI thread: Qt queues calls for it in posting order
// and discards the waiting ones when it is deleted. The mutex makes "is it still there" and
// "queue the call" one step, so a post can never race with the deletion.
struct UiPoster::Channel {
  std::mutex mutex;
  QObject* receiver = nullptr;

  void post(Call call) {
    std::lock_guard lock(mutex);
    if (!receiver) return;
    QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
  }
};

UiPoster::UiPoster() : channel_(std::make_shared<Channel>()) {
  channel_->receiver = new QObject();
}

UiPoster::~UiPoster() {
  close();
}

void UiPoster::post(Call call) const {
  channel_->post(std::move(call));
}

UiPoster::Handle UiPoster::handle() const {
  return Handle(channel_);
}

void UiPoster::Handle::post(Call call) const {
  channel_->post(std::move(call));
}

void UiPoster::close() {
  QObject* receiver = nullptr;
  {
    std::lock_guard lock(channel_->mutex);
    receiver = channel_->receiver;
    channel_->receiver = nullptr;
  }
  delete receiver;
}

}  // namespace quarn::gui
