#include "scraper/PlainFetcher.h"

#include "browser/Page.h"
#include "http/HttpError.h"
#include "scraper/RobotsGate.h"
#include "text/AsciiCase.h"
#include "text/Charset.h"
#include "url/ReferenceResolution.h"
#include "url/UrlError.h"
#include "url/UrlParts.h"

namespace quarn::scraper {

namespace {

// What a browser asks for when it loads a page as a document (in the crawl's locale).
constexpr const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kAcceptLanguage = "en-US,en;q=0.9";

http::HttpClientOptions client_options() {
  http::HttpClientOptions options;
  options.max_body_bytes = PlainFetcher::kMaxBodyBytes;
  // A body that broke off is left to the browser, which shows what of it arrived.
  options.keep_broken_bodies = true;
  return options;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string header_of(const http::HttpResponse& answer, const char* name) {
  auto found = answer.headers.find(name);
  return found == answer.headers.end() ? std::string() : found->second;
}

// The next hop of a redirect, or empty when it leads nowhere a plain request may go.
std::string redirect_target(const std::string& from, const std::string& location) {
  try {
    std::string target = url::resolve_reference(from, location);
    const std::string scheme = url::split_url(target).scheme;
    if (scheme != "http" && scheme != "https") return "";
    return target;
  } catch (const url::UrlError&) {
    return "";
  }
}

}  // namespace

PlainFetcher::PlainFetcher(runtime::EventLoop& loop, std::string user_agent,
                           RobotsGate* robots_gate)
    : client_(loop, client_options()),
      user_agent_(std::move(user_agent)),
      robots_gate_(robots_gate) {}

runtime::Awaitable<http::NameValueList> PlainFetcher::request_headers(
    browser::Page& cookies_from, const std::string& url,
    const std::map<std::string, std::string>& extra) const {
  http::NameValueList headers = {
      {"User-Agent", user_agent_}, {"Accept", kAccept}, {"Accept-Language", kAcceptLanguage}};
  // Asked anew for every hop: a cookie goes only where its domain, path and Secure flag let it.
  if (std::string cookies = co_await cookies_from.cookie_header(url); !cookies.empty())
    headers.emplace_back("Cookie", std::move(cookies));
  for (const auto& [name, value] : extra) headers.emplace_back(name, value);
  co_return headers;
}

void PlainFetcher::read_final(http::HttpResponse& answer, PlainAnswer& result) {
  browser::Response& response = result.response;
  response.status = answer.status;
  response.headers = std::move(answer.headers);
  const std::string content_type = answer.content_type;
  response.mime_type = text::ascii_lower(content_type.substr(0, content_type.find(';')));
  while (!response.mime_type.empty() && response.mime_type.back() == ' ')
    response.mime_type.pop_back();
  if (answer.status != 200) {
    // An error status decides by itself; any other answer is the browser's to read.
    if (answer.status < 400 && answer.status != 304)
      result.needs_browser = "status " + std::to_string(answer.status);
    return;
  }
  if (answer.broken_body) {
    result.needs_browser = "body cut short (" + *answer.broken_body + ")";
    return;
  }
  if (!response.renders_as_page()) return;  // a file the crawl skips at its answer
  if (response.mime_type != "text/html") {
    result.needs_browser =
        "content type " + (response.mime_type.empty() ? std::string("none") : response.mime_type);
    return;
  }
  const std::string charset = text::html_charset(content_type, answer.body);
  auto html = text::to_utf8(answer.body, charset);
  if (!html) {
    result.needs_browser = "charset " + charset;
    return;
  }
  result.html = std::move(*html);
}

runtime::Awaitable<PlainAnswer> PlainFetcher::fetch(
    browser::Page& cookies_from, std::string url, std::chrono::milliseconds timeout,
    std::map<std::string, std::string> first_headers) {
  PlainAnswer result;
  for (int hop = 0;; ++hop) {
    http::NameValueList headers = co_await request_headers(cookies_from, url, first_headers);
    first_headers.clear();
    http::HttpResponse answer;
    try {
      answer = co_await client_.get(url, {}, std::move(headers), timeout);
    } catch (const http::BodyTooLarge& e) {
      result.response.url = url;
      result.needs_browser = e.what();
      co_return result;
    }
    result.response.url = url;
    // Kept as the browser would keep them: the next hop, the next page and the browser's own
    // loads carry them.
    if (auto set_cookie = answer.headers.find("set-cookie"); set_cookie != answer.headers.end())
      co_await cookies_from.store_cookies(url, set_cookie->second);
    if (!is_redirect(answer.status)) {
      read_final(answer, result);
      co_return result;
    }
    std::string next = redirect_target(url, header_of(answer, "location"));
    if (next.empty() || hop + 1 > kMaxRedirects) {
      // The browser's own rules for what is left: an odd target, or a chain without end.
      result.needs_browser = "redirect (" + std::to_string(answer.status) + ")";
      co_return result;
    }
    if (robots_gate_ && !co_await robots_gate_->allows(next)) {
      result.refused_redirect = next;
      co_return result;
    }
    url = std::move(next);
  }
}

}  // namespace quarn::scraper
