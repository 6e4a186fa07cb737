#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "http/CurlHandles.h"
#include "http/FormPart.h"
#include "http/HttpResponse.h"
#include "http/NameValueList.h"
#include "runtime/Future.h"

namespace quarn::http {

// One request's easy handle with everything it points to: header list, form, error text and
// the body received so far. It must stay where it is while a multi handle drives it (curl
// keeps pointers into it), so it is neither copied nor moved.
class Transfer {
 public:
  struct Settings {
    std::string ca_file;
    std::chrono::milliseconds timeout{0};
    std::size_t max_body_bytes = 0;
    bool cut_long_bodies = false;
    bool keep_broken_bodies = false;
  };

  // A GET of `url` with the settings every request of this layer shares. Throws HttpError
  // when curl refuses an option.
  Transfer(const std::string& url, const Settings& settings);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Adds header fields, sent in order. Throws HttpError for a field that holds a line break,
  // which would let a value smuggle in headers of its own.
  void set_headers(const NameValueList& headers);
  // Turns the request into a multipart/form-data POST with the parts in order.
  void set_form(const std::vector<FormPart>& parts);

  CURL* easy() const { return easy_.get(); }

  // Completed with curl's result code once the transfer has ended and left its multi handle.
  runtime::Future<CURLcode>& finished() { return finished_; }
  void finish(CURLcode code) { finished_.set_value(code); }

  // The answer of a transfer that has finished; throws HttpError when it ended without one.
  HttpResponse take_response(CURLcode code);

 private:
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  std::string failure_text(CURLcode code) const;

  template <typename Value>
  void set_option(CURLoption option, Value value);
  void rebuild_header_list();

  EasyHandle easy_;
  MimeHandle mime_;
  HeaderList header_list_;
  NameValueList headers_;
  bool expect_disabled_ = false;
  std::array<char, CURL_ERROR_SIZE> error_text_{};
  std::string body_;
  std::size_t max_body_bytes_;
  bool cut_long_bodies_;
  bool body_too_large_ = false;
  bool keep_broken_bodies_;
  std::map<std::string, std::string> received_headers_;  // of the answer being read
  int header_status_ = 0;          // of the answer whose headers are being read
  bool headers_complete_ = false;  // a final answer's headers have all arrived
  runtime::Future<CURLcode> finished_;
};

}  // namespace quarn::http
