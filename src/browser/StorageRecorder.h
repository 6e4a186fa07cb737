#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "browser/BrowserContext.h"
#include "browser/Connection.h"
#include "browser/Page.h"
#include "browser/StorageRecord.h"
#include "browser/StorageState.h"

namespace quarn::browser {

// Keeps the local storage of every origin that a context's pages change, as they change it:
// the page it follows, that page's frames (other origins' included), the pop-ups and tabs that
// open in the context, and their frames. A page that stored something and then navigated to
// another origin or closed cannot be read any more; what the recorder saw stays.
//
// Made for a context that starts empty (a sign-in): besides what it reads at the end, it
// knows only the changes it saw.
// Belongs to the loop of its context; must be destroyed before the context.
class StorageRecorder {
 public:
  explicit StorageRecorder(BrowserContext& context);
  ~StorageRecorder();
  StorageRecorder(const StorageRecorder&) = delete;
  StorageRecorder& operator=(const StorageRecorder&) = delete;

  // Starts recording `page` and the frames it will load; call before it loads anything that
  // matters.
  runtime::Awaitable<void> follow(const Page& page);

  // Reads once more the local storage of every origin that a followed page showed, through a
  // tab of its own whose requests it answers itself, so nothing reaches the sites. What it
  // reads replaces what was recorded of that origin's own storage; an origin it cannot read
  // (the browser has gone) keeps its record. Service workers are bypassed in that tab; its
  // handler goes however the reading ends, a Stop included.
  runtime::Awaitable<void> read_shown_origins();

  // `state` with the recorded origins: what the recorder saw is the latest an origin stored,
  // so it replaces that origin's entry; origins the recorder never saw keep theirs.
  StorageState merged_into(StorageState state) const;

 private:
  void listen(const std::string& session_id);
  void forget(const std::string& session_id);
  void on_event(const std::string& session_id, const std::string& method, const json& params);
  void on_frame_attached(const std::string& parent_session_id, const json& params);
  void on_storage_event(const std::string& method, const json& params);
  void read_frame_storage(const std::string& session_id);
  void replace_area(const std::string& key, const json& entries);
  runtime::Awaitable<void> read_origin(Page& page, const std::string& origin);

  BrowserContext& context_;
  std::shared_ptr<Connection> connection_;
  std::unordered_set<std::string> sessions_;          // every session we handle
  std::unordered_set<std::string> own_sessions_;      // those we attached ourselves
  std::map<std::string, std::string> frame_targets_;  // session of a frame -> its target
  StorageRecord record_;                              // by storage key, then item key
  std::set<std::string> shown_origins_;               // of every document a followed page committed
  // Tells the connection's callbacks whether the recorder they would write to still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quarn::browser
