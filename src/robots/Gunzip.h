#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error/Error.h"

namespace quarn::robots {

// A compressed body that cannot be read, or that would grow past its cap.
class GunzipError : public Error {
 public:
  explicit GunzipError(const std::string& what) : Error(ErrorKind::Input, what) {}
};

// True when `bytes` starts with the gzip magic number.
bool is_gzip(std::string_view bytes);

// The uncompressed bytes of a gzip stream (members after the first included). Raises
// GunzipError for a damaged stream, or as soon as the output would pass `max_bytes`, so a
// small file that inflates enormously never takes more than the cap.
std::string gunzip(std::string_view bytes, size_t max_bytes);

}  // namespace quarn::robots
