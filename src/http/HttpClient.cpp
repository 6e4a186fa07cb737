#include "http/HttpClient.h"

#include "http/CaBundle.h"
#include "http/CurlMulti.h"
#include "http/QueryString.h"
#include "http/Transfer.h"

namespace quarn::http {

namespace {

// Keeps a transfer attached only while its request is awaited: whichever way the request ends
// (an answer, a failure, the awaiting task cancelled, its frame destroyed), curl lets go of
// the transfer before the transfer is freed.
class Attachment {
 public:
  Attachment(std::shared_ptr<CurlMulti> multi, Transfer& transfer)
      : multi_(std::move(multi)), transfer_(transfer) {
    multi_->attach(transfer_);
  }
  ~Attachment() { multi_->detach(transfer_); }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 private:
  std::shared_ptr<CurlMulti> multi_;
  Transfer& transfer_;
};

// The requests own everything they use, the pool included, and run only after they are first
// awaited, so a request never reaches back into the client that made it.
runtime::Awaitable<HttpResponse> perform(std::shared_ptr<CurlMulti> multi,
                                         std::unique_ptr<Transfer> transfer) {
  CURLcode code = CURLE_OK;
  {
    Attachment attachment(std::move(multi), *transfer);
    code = co_await transfer->finished().get();
  }
  co_return transfer->take_response(code);
}

runtime::Awaitable<HttpResponse> send_get(std::shared_ptr<CurlMulti> multi,
                                          Transfer::Settings settings, std::string url,
                                          NameValueList query, NameValueList headers) {
  auto transfer =
      std::make_unique<Transfer>(QueryString::append_to(std::move(url), query), settings);
  transfer->set_headers(headers);
  co_return co_await perform(std::move(multi), std::move(transfer));
}

runtime::Awaitable<HttpResponse> send_form(std::shared_ptr<CurlMulti> multi,
                                           Transfer::Settings settings, std::string url,
                                           std::vector<FormPart> parts, NameValueList headers) {
  auto transfer = std::make_unique<Transfer>(url, settings);
  transfer->set_headers(headers);
  transfer->set_form(parts);
  // curl has copied the parts: large pages are not held twice while the upload runs.
  parts.clear();
  parts.shrink_to_fit();
  co_return co_await perform(std::move(multi), std::move(transfer));
}

}  // namespace

HttpClient::HttpClient(runtime::EventLoop& loop, HttpClientOptions options)
    : options_(std::move(options)), multi_(CurlMulti::create(loop.executor())) {
  if (!options_.ca_file) options_.ca_file = CaBundle::path();
}

HttpClient::~HttpClient() = default;

runtime::Awaitable<HttpResponse> HttpClient::get(std::string url, NameValueList query,
                                                 NameValueList headers,
                                                 std::optional<Milliseconds> timeout) {
  Transfer::Settings settings{*options_.ca_file, timeout.value_or(options_.default_timeout),
                              options_.max_body_bytes, options_.cut_long_bodies,
                              options_.keep_broken_bodies};
  return send_get(multi_, std::move(settings), std::move(url), std::move(query),
                  std::move(headers));
}

runtime::Awaitable<HttpResponse> HttpClient::post_multipart(std::string url,
                                                            std::vector<FormPart> parts,
                                                            NameValueList headers,
                                                            std::optional<Milliseconds> timeout) {
  Transfer::Settings settings{*options_.ca_file, timeout.value_or(options_.default_timeout),
                              options_.max_body_bytes, options_.cut_long_bodies,
                              options_.keep_broken_bodies};
  return send_form(multi_, std::move(settings), std::move(url), std::move(parts),
                   std::move(headers));
}

std::size_t HttpClient::transfers_in_flight() const {
  return multi_->attached_count();
}

}  // namespace quarn::http
