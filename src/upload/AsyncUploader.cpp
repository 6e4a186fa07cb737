#include "upload/AsyncUploader.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "error/Error.h"
#include "http/FormPart.h"
#include "http/HttpError.h"
#include "log/ConsoleLog.h"
#include "runtime/Errors.h"
#include "service/ServiceEndpoints.h"
#include "upload/UploadError.h"
#include "url/PercentDecoding.h"

namespace quarn::upload {

namespace {

bool is_ascii_alphanumeric(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A JSON string with every character outside printable ASCII written as \uXXXX (surrogate
// pairs beyond the BMP), so the part is plain ASCII whatever the page's address holds.
std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The html_links field: one member, sanitised page name to page URL, with ", " and ": " as
// separators as the service's other clients write it.
std::string links_field(const std::string& file_name, const std::string& url) {
  return "{" + json_string(file_name) + ": " + json_string(url) + "}";
}

http::HttpClientOptions capped(http::HttpClientOptions options) {
  if (options.max_body_bytes > AsyncUploader::max_answer_bytes)
    options.max_body_bytes = AsyncUploader::max_answer_bytes;
  // A success is a success whatever its answer holds, or however much of it arrives: the
  // status decides.
  options.cut_long_bodies = true;
  options.keep_broken_bodies = true;
  return options;
}

}  // namespace

AsyncUploader::AsyncUploader(std::optional<std::string> token,
                             std::optional<std::string> collection,
                             std::optional<std::string> collection_name, int max_concurrent_uploads,
                             UploaderOptions options, log::LineSink lines)
    : token_(std::move(token)),
      collection_(std::move(collection)),
      collection_name_(std::move(collection_name)),
      base_url_(std::move(options.base_url)),
      http_options_(capped(std::move(options.http))),
      semaphore_(max_concurrent_uploads > 0 ? static_cast<std::size_t>(max_concurrent_uploads) : 1),
      lines_(std::move(lines)) {}

AsyncUploader::~AsyncUploader() = default;

std::string AsyncUploader::api_url() const {
  return service::ServiceEndpoints::upload_url(
      base_url_ ? *base_url_ : service::ServiceEndpoints::current().base_url(),
      collection_.value_or(""));
}

void AsyncUploader::open(runtime::EventLoop& loop) {
  if (!client_) client_ = std::make_unique<http::HttpClient>(loop, http_options_);
}

void AsyncUploader::close() {
  client_.reset();
}

std::string AsyncUploader::page_name(std::string_view url) {
  auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string AsyncUploader::sanitize_filename(std::string_view text) {
  // percent_decode always gives valid UTF-8, so each code point has exactly one lead byte:
  // writing one "_" per lead byte and none per continuation byte gives one per code point.
  std::string decoded = url::percent_decode(text);
  std::string sanitized;
  sanitized.reserve(decoded.size());
  for (char c : decoded) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;
    sanitized += is_ascii_alphanumeric(byte) ? c : '_';
  }
  return sanitized;
}

runtime::Awaitable<UploadResult> AsyncUploader::upload_html(std::string url, std::string content,
                                                            scraper::PageMetadata metadata,
                                                            std::string mime_type) {
  // An attempt starts once it holds a permit; one cancelled while still waiting for a permit
  // never started and is not counted.
  co_await semaphore_.acquire();
  runtime::Semaphore::Guard permit(&semaphore_);
  std::optional<UploadResult> result;
  std::exception_ptr cancellation;
  try {
    result = co_await attempt(url, std::move(content), mime_type);
  } catch (const runtime::Cancelled&) {
    cancellation = std::current_exception();
  }
  ++upload_stats_.total_attempted;
  if (cancellation) std::rethrow_exception(cancellation);
  co_return std::move(*result);
}

runtime::Awaitable<UploadResult> AsyncUploader::attempt(const std::string& url, std::string content,
                                                        const std::string& mime_type) {
  const std::string name = page_name(url);
  std::optional<http::HttpResponse> response;
  std::string failure;
  try {
    if (!client_) throw UploaderClosed();
    const std::string address = api_url();
    const std::string file_name = sanitize_filename(name);
    std::vector<http::FormPart> parts;
    parts.push_back(http::FormPart::file("documents", file_name, mime_type, std::move(content)));
    parts.push_back(http::FormPart::text("html_links", links_field(file_name, url)));
    http::NameValueList headers;
    if (token_) headers.emplace_back("Authorization", "Bearer " + *token_);
    headers.emplace_back("User-Agent", user_agent);
    response = co_await client_->post_multipart(address, std::move(parts), std::move(headers));
  } catch (const runtime::Cancelled&) {
    throw;
  } catch (...) {
    failure = failure_text(std::current_exception());
  }
  if (!response) co_return settle_failure(url, failure);

  if (response->status == 200) {
    ++upload_stats_.successful;
    lines_(redact("Successfully uploaded " + name + " to collection '" +
                  collection_name_.value_or("") + "' "));
    co_return UploadResult{url, true, 200, std::nullopt};
  }
  // A rejection whose body could not be read is a failure without an answer.
  if (response->broken_body) co_return settle_failure(url, *response->broken_body);
  ++upload_stats_.failed;
  log::startup_log.error(redact("File " + name + " upload failed: " +
                                std::to_string(response->status) + " " + response->body));
  co_return UploadResult{url, false, response->status, std::move(response->body)};
}

UploadResult AsyncUploader::settle_failure(const std::string& url, const std::string& error) {
  ++upload_stats_.failed;
  lines_(redact("Failed to upload content of " + url + ": " + error), log::LineKind::Failure);
  return UploadResult{url, false, std::nullopt, error};
}

std::string AsyncUploader::redact(std::string text) const {
  if (!token_ || token_->empty()) return text;
  static constexpr std::string_view mask = "[token]";
  for (auto at = text.find(*token_); at != std::string::npos;
       at = text.find(*token_, at + mask.size())) {
    text.replace(at, token_->size(), mask);
  }
  return text;
}

}  // namespace quarn::upload
