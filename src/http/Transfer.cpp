#include "http/Transfer.h"

#include <cstdlib>
#include <string_view>

#include "http/CurlGlobal.h"
#include "http/HttpError.h"

namespace quarn::http {

Transfer::Transfer(const std::string& url, const Settings& settings)
    : max_body_bytes_(settings.max_body_bytes),
      cut_long_bodies_(settings.cut_long_bodies),
      keep_broken_bodies_(settings.keep_broken_bodies) {
  CurlGlobal::ensure_initialised();
  easy_.reset(curl_easy_init());
  if (!easy_) throw HttpError("Cannot create an HTTP transfer");

  set_option(CURLOPT_PRIVATE, static_cast<void*>(this));
  set_option(CURLOPT_ERRORBUFFER, error_text_.data());
  set_option(CURLOPT_URL, url.c_str());
  set_option(CURLOPT_PROTOCOLS_STR, "http,https");
  // Answers are taken as they come: a redirect is returned to the caller, not followed.
  set_option(CURLOPT_FOLLOWLOCATION, 0L);
  // Signals are no way to time out a resolver on a thread among others.
  set_option(CURLOPT_NOSIGNAL, 1L);
  set_option(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  set_option(CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(CURLOPT_SSL_VERIFYHOST, 2L);
  set_option(CURLOPT_CAINFO, settings.ca_file.c_str());
  set_option(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  // Fails early when the server announces a body over the cap; on_body enforces it when the
  // length is not announced.
  if (!cut_long_bodies_)
    set_option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes_));
  set_option(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set_option(CURLOPT_WRITEDATA, static_cast<void*>(this));
  // Whatever compression curl can undo is welcome; bodies are handed on decoded.
  set_option(CURLOPT_ACCEPT_ENCODING, "");
  set_option(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set_option(CURLOPT_HEADERDATA, static_cast<void*>(this));
}

template <typename Value>
void Transfer::set_option(CURLoption option, Value value) {
  CURLcode code = curl_easy_setopt(easy_.get(), option, value);
  if (code != CURLE_OK) throw HttpError(curl_easy_strerror(code));
}

void Transfer::set_headers(const NameValueList& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      throw HttpError("Invalid HTTP header field: " + name);
    }
    headers_.emplace_back(name, value);
  }
  rebuild_header_list();
}

void Transfer::rebuild_header_list() {
  HeaderList list;
  auto append = [&list](const std::string& line) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (!longer) throw HttpError("Out of memory while building HTTP headers");
    list.release();
    list.reset(longer);
  };
  for (const auto& [name, value] : headers_) {
    // curl's way of sending a header with an empty value: "Name;" ("Name:" would remove it).
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (expect_disabled_) append("Expect:");
  set_option(CURLOPT_HTTPHEADER, list.get());
  header_list_ = std::move(list);
}

void Transfer::set_form(const std::vector<FormPart>& parts) {
  MimeHandle mime(curl_mime_init(easy_.get()));
  if (!mime) throw HttpError("Cannot create a multipart form");
  for (const FormPart& part : parts) {
    curl_mimepart* field = curl_mime_addpart(mime.get());
    if (!field) throw HttpError("Cannot add a part to a multipart form");
    CURLcode code = curl_mime_name(field, part.name.c_str());
    if (code == CURLE_OK) code = curl_mime_data(field, part.data.data(), part.data.size());
    if (code == CURLE_OK && part.filename) code = curl_mime_filename(field, part.filename->c_str());
    if (code == CURLE_OK && part.content_type)
      code = curl_mime_type(field, part.content_type->c_str());
    if (code != CURLE_OK) throw HttpError(curl_easy_strerror(code));
  }
  set_option(CURLOPT_MIMEPOST, mime.get());
  mime_ = std::move(mime);
  // curl would otherwise ask large bodies for "100-continue" and stall up to a second on
  // servers that never answer it.
  expect_disabled_ = true;
  rebuild_header_list();
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  std::size_t bytes = size * count;
  const std::size_t room = transfer->max_body_bytes_ - transfer->body_.size();
  if (bytes > room && transfer->cut_long_bodies_) {
    transfer->body_.append(data, room);
    return bytes;  // the rest is read and dropped
  }
  if (bytes > room) {
    transfer->body_too_large_ = true;
    return 0;  // anything short of `bytes` makes curl abort the transfer
  }
  transfer->body_.append(data, bytes);
  return bytes;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 200 OK": a new answer begins (an interim 1xx may come before the final one).
    const auto blank = line.find(' ');
    transfer->header_status_ =
        blank == std::string_view::npos ? 0 : std::atoi(line.data() + blank + 1);
    transfer->headers_complete_ = false;
    transfer->received_headers_.clear();
  } else if (line == "\r\n" || line == "\n") {
    transfer->headers_complete_ = transfer->header_status_ >= 200;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string name(line.substr(0, colon));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t'))
      value.remove_suffix(1);
    std::string& kept = transfer->received_headers_[name];
    kept += (kept.empty() ? "" : "\n") + std::string(value);
  }
  return size * count;
}

std::string Transfer::failure_text(CURLcode code) const {
  return error_text_[0] != '\0' ? std::string(error_text_.data())
                                : std::string(curl_easy_strerror(code));
}

HttpResponse Transfer::take_response(CURLcode code) {
  if (body_too_large_ || code == CURLE_FILESIZE_EXCEEDED) {
    throw BodyTooLarge("Response body larger than " + std::to_string(max_body_bytes_) + " bytes");
  }
  // A body that broke off once the answer's status and headers were in: the answer stands.
  const bool broken_body = code != CURLE_OK && keep_broken_bodies_ && headers_complete_;
  if (code != CURLE_OK && !broken_body) throw HttpError(failure_text(code));
  HttpResponse response;
  if (broken_body) response.broken_body = failure_text(code);
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  const char* content_type = nullptr;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
      content_type) {
    response.content_type = content_type;
  }
  response.headers = std::move(received_headers_);
  response.body = std::move(body_);
  return response;
}

}  // namespace quarn::http
