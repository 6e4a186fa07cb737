#pragma once

namespace quarn::http {

// libcurl's process-wide set-up, done once by whichever thread first needs it. It is never
// undone: clients may live on several threads until the process ends.
class CurlGlobal {
 public:
  // Throws HttpError when libcurl cannot initialise.
  static void ensure_initialised();
};

}  // namespace quarn::http
