/*
 * Inflates in-memory gzip data into a string, one 64 KiB chunk at a time, up to the caller's cap.
 * A single zlib stream runs over the whole input, and its own counters carry the position from
 * chunk to chunk and member to member.
 */
#include "robots/Gunzip.h"

#include <zlib.h>

#include <climits>

namespace quarn::robots {

namespace {

// Ends the inflate state however the reading ends.
class Inflater {
 public:
  Inflater() {
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK)
      throw GunzipError("cannot start decompressing");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream& stream() { return stream_; }

 private:
  // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's defaults.
  z_stream stream_{};
};

}  // namespace

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

std::string gunzip(std::string_view bytes, size_t max_bytes) {
  // avail_in is a uInt, so the cast below would cut a larger size short.
  if (bytes.size() > UINT_MAX) throw GunzipError("compressed data too large");
  Inflater inflater;
  z_stream& stream = inflater.stream();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char chunk[64 * 1024];
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    int status = inflate(&stream, Z_NO_FLUSH);
    size_t produced = sizeof chunk - stream.avail_out;
    // Checked before appending, so `out` never holds more than the cap; exactly `max_bytes` still
    // passes.
    if (out.size() + produced > max_bytes)
      throw GunzipError("uncompressed size over " + std::to_string(max_bytes) + " bytes");
    out.append(chunk, produced);
    if (status == Z_STREAM_END) {
      // Concatenated members are one file to gzip; anything else after the end is ignored.
      if (stream.avail_in == 0 ||
          !is_gzip(
              std::string_view(reinterpret_cast<const char*>(stream.next_in), stream.avail_in)))
        return out;
      // The reset keeps next_in and avail_in, so the next member starts where this one ended.
      if (inflateReset(&stream) != Z_OK) throw GunzipError("damaged gzip data");
      continue;
    }
    if (status != Z_OK) throw GunzipError("damaged gzip data");
    if (stream.avail_in == 0 && produced == 0) throw GunzipError("truncated gzip data");
  }
}

}  // namespace quarn::robots
