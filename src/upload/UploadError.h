#pragma once

#include <stdexcept>
#include <string>

namespace quarn::upload {

// An upload was asked of an uploader whose scope is not open.
class UploaderClosed : public std::logic_error {
 public:
  UploaderClosed() : std::logic_error("the uploader is not open") {}
};

}  // namespace quarn::upload
