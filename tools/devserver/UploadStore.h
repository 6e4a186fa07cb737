#pragma once

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace quarn::devserver {

// One page as the upload interface received it.
struct ReceivedPage {
  std::string namespace_id;
  std::string filename;       // the file part's name, as sent
  std::string content_type;   // the file part's content type
  std::string content;        // the page bytes
  nlohmann::json html_links;  // the parsed html_links field
  std::string option;         // the upload's option query parameter
};

// Keeps every uploaded page under {data}/uploads/{collection}/ as NNNNNN-{name}.html, with its
// form fields beside it as NNNNNN-{name}.json. Request threads store at the same time: each
// upload gets its own sequence number, so no two write the same file.
class UploadStore {
 public:
  explicit UploadStore(std::filesystem::path data_directory);

  // Writes the page and its fields; returns the field record, with the page's SHA-256 and the
  // path of the stored page. Throws DevServerError when the files cannot be written.
  nlohmann::json store(const ReceivedPage& page);

  long long count() const { return sequence_.load(); }

  // Only letters, digits, "-", "_" and "." survive in a stored file or folder name, so a
  // collection identifier or a page name cannot point outside the data folder.
  static std::string safe_name(const std::string& text);

 private:
  std::filesystem::path uploads_;
  std::atomic<long long> sequence_{0};
};

}  // namespace quarn::devserver
