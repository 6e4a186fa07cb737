#pragma once

#include <string>

#include "error/Error.h"

namespace quarn::upload {

// An upload was asked of an uploader whose scope is not open.
class UploaderClosed : public Error {
 public:
  UploaderClosed() : Error(ErrorKind::Internal, "the uploader is not open") {}
};

}  // namespace quarn::upload
