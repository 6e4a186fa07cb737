/*
 * Stores an upload as two files sharing one numbered stem, the page bytes and a JSON record.
 * store() takes a number, cleans the folder and file names, hashes the content, then writes both
 * files. Failures surface as DevServerError.
 */
#include "devserver/UploadStore.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>

#include "devserver/DevServerError.h"

namespace quarn::devserver {

namespace {

std::string sha256_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw DevServerError("cannot compute a checksum");
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first, so 0x3A gives "3a" and a 32-byte digest gives 64
    // characters.
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0x0F];
  }
  return text;
}

void write_file(const std::filesystem::path& path, const std::string& data) {
  std::ofstream output(path, std::ios::binary | std::ios::trunc);
  output.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!output) throw DevServerError("cannot write " + path.string());
}

}  // namespace

UploadStore::UploadStore(std::filesystem::path data_directory)
    : uploads_(std::move(data_directory) / "uploads") {}

// Works byte by byte on at most 120 bytes, so a two-byte UTF-8 letter becomes "__". Text that is
// empty or only dots gets a leading "_": "" gives "_" and ".." gives "_..".
std::string UploadStore::safe_name(const std::string& text) {
  std::string name;
  for (char c : text.substr(0, 120)) {
    bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.';
    name += kept ? c : '_';
  }
  // Only dots would name this folder or its parent.
  if (name.find_first_not_of('.') == std::string::npos) name = "_" + name;
  return name;
}

nlohmann::json UploadStore::store(const ReceivedPage& page) {
  // The number is taken before anything can fail, so a failed upload leaves a gap and still counts
  // in count().
  const long long number = ++sequence_;
  char prefix[32];
  // Upload 7 gets "000007-"; numbers beyond six digits are not cut.
  std::snprintf(prefix, sizeof(prefix), "%06lld-", number);
  std::filesystem::path folder = uploads_ / safe_name(page.namespace_id);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw DevServerError("cannot create " + folder.string() + ": " + error.message());
  const std::string stem = prefix + safe_name(page.filename.empty() ? "index" : page.filename);
  const std::filesystem::path page_path = folder / (stem + ".html");
  // The record keeps the names as sent; only stored_as shows the cleaned ones.
  nlohmann::json record = {{"namespace_id", page.namespace_id},
                           {"filename", page.filename},
                           {"content_type", page.content_type},
                           {"size", page.content.size()},
                           {"checksum", sha256_hex(page.content)},
                           {"html_links", page.html_links},
                           {"option", page.option},
                           {"stored_as", page_path.string()}};
  // The page goes first, so no record is written when this call throws.
  write_file(page_path, page.content);
  write_file(folder / (stem + ".json"), record.dump(2) + "\n");
  return record;
}

}  // namespace quarn::devserver
