#pragma once

#include <functional>
#include <optional>
#include <string>

#include "log/LineSink.h"
#include "state/PageState.h"
#include "upload/UploadResult.h"
#include "upload/UploadStats.h"

namespace quarn::upload {

// What a job's orchestrator is built with. Named fields rather than a long positional list, so
// that a call site says which flag it sets.
struct OrchestratorSettings {
  using LogCallback = log::LineSink;

  std::optional<std::string> token;            // the Quarn access token
  std::optional<std::string> collection;       // the target collection's namespace_id
  std::optional<std::string> collection_name;  // its display name, for messages
  int batch_size = 50;                         // the upload queue holds 2 x batch_size records
  int max_concurrent_uploads = 10;             // upload workers, and the uploader's permits
  bool discovery_mode = true;                  // report pages only, upload nothing
  LogCallback log_ui;                          // where lines for the user go; may be empty
  // Optional, on the job's loop: the counters after every upload outcome, with the outcome
  // when an upload was attempted (a page without content only counts as failed).
  std::function<void(const UploadStats&, const std::optional<UploadResult>&)> on_upload;
  // Optional: the crawl stream has ended without failing; only the queued uploads remain.
  std::function<void()> on_crawl_end;
  // Optional, on the job's loop: the page of a record with a crawl state went up (the service
  // answered 200); told what the crawl state is to keep of it.
  std::function<void(const state::PageState&)> on_uploaded;
};

}  // namespace quarn::upload
