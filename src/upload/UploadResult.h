#pragma once

#include <optional>
#include <string>

namespace quarn::upload {

// The outcome of one upload.
struct UploadResult {
  std::string url;                           // the page URL as handed to the upload
  bool success = false;                      // only for status 200
  std::optional<int> status_code;            // absent when no answer was obtained
  std::optional<std::string> error_message;  // the rejection's body or the failure's text
};

}  // namespace quarn::upload
