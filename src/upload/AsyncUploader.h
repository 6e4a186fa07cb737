#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/HttpClient.h"
#include "log/LineSink.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"
#include "runtime/Lock.h"
#include "scraper/PageResult.h"
#include "upload/UploadResult.h"
#include "upload/UploadStats.h"
#include "upload/UploaderOptions.h"

namespace quarn::upload {

// Uploads crawled pages, one multipart POST each, to one Quarn collection, at most
// `max_concurrent_uploads` at a time, and counts and reports every outcome.
//
// Belongs to the job thread's loop; its uploads are tasks of that loop. Uploads are made only
// while its scope is open (open() to close()): the scope owns the one HTTP client, and so the
// one connection pool, that all uploads of a job share.
class AsyncUploader {
 public:
  static constexpr const char* user_agent =
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/129.0.0.0 Safari/537.36";
  // A rejection's body only becomes an error line, cut to this many bytes; a success's body is
  // never looked at.
  static constexpr std::size_t max_answer_bytes = 1024 * 1024;

  // Does no input or output. A missing collection gives an upload address with an empty
  // identifier and a missing token an upload without Authorization; the service refuses both,
  // and they are counted like any other rejection. Each outcome's line goes to `lines`, the
  // job's sink (dropped when it is empty).
  AsyncUploader(std::optional<std::string> token, std::optional<std::string> collection,
                std::optional<std::string> collection_name = std::nullopt,
                int max_concurrent_uploads = 10, UploaderOptions options = {},
                log::LineSink lines = {});
  ~AsyncUploader();
  AsyncUploader(const AsyncUploader&) = delete;
  AsyncUploader& operator=(const AsyncUploader&) = delete;

  // Opens the scope on `loop`, the job's, whose tasks alone then upload; closing it drops the
  // client. Closing an uploader that was never opened does nothing.
  void open(runtime::EventLoop& loop);
  void close();
  bool is_open() const { return client_ != nullptr; }

  // The name a page is uploaded under: the last path segment of `url` as written (query and
  // fragment included), percent-decoded, with every code point that is not an ASCII letter or
  // digit replaced by one "_".
  static std::string sanitize_filename(std::string_view text);
  // Everything after the last "/" of `url`, the whole text when it has none.
  static std::string page_name(std::string_view url);

  // Uploads one page and settles its outcome. Never fails except by runtime::Cancelled, which
  // is counted in total_attempted only and passed on.
  runtime::Awaitable<UploadResult> upload_html(std::string url, std::string content,
                                               scraper::PageMetadata metadata,
                                               std::string mime_type);
  runtime::Awaitable<UploadResult> upload_html(std::string url, std::string content,
                                               scraper::PageMetadata metadata = {}) {
    return upload_html(std::move(url), std::move(content), std::move(metadata), "text/html");
  }

  const UploadStats& upload_stats() const { return upload_stats_; }
  // A page that reached the uploader's caller without content counts as a failed upload.
  void count_failed_page() { ++upload_stats_.failed; }

  // Where pages go. Resolved at each call, so that a wrong QUARN_BASE_URL fails the uploads
  // (and is reported with them) rather than the uploader's construction.
  // Throws service::EndpointError.
  std::string api_url() const;
  std::size_t permits_available() const { return semaphore_.available(); }

 private:
  runtime::Awaitable<UploadResult> attempt(const std::string& url, std::string content,
                                           const std::string& mime_type);
  UploadResult settle_failure(const std::string& url, const std::string& error);
  // The token must never reach a log line, not even echoed back in a service's answer.
  std::string redact(std::string text) const;

  std::optional<std::string> token_;
  std::optional<std::string> collection_;
  std::optional<std::string> collection_name_;
  std::optional<std::string> base_url_;  // absent: the process's QUARN_BASE_URL
  http::HttpClientOptions http_options_;
  runtime::Semaphore semaphore_;
  std::unique_ptr<http::HttpClient> client_;
  UploadStats upload_stats_;
  log::LineSink lines_;
};

}  // namespace quarn::upload
