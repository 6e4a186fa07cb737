#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "browser/Response.h"
#include "http/HttpClient.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"

namespace quarn::browser {
class Page;
}

namespace quarn::scraper {

class RobotsGate;

// What a plain request of a page came to.
struct PlainAnswer {
  // The final answer after redirects: status, address, the type as its Content-Type names it
  // (lower case, no parameters), headers (names lower-cased, as the browser layer gives them).
  browser::Response response;
  // The document as UTF-8 when it is a whole HTML page of a 200 answer.
  std::string html;
  // Why only the browser can take the page as a person would see it ("content type
  // text/plain", "body cut short", "body larger than 67108864 bytes"); empty when `html` is
  // the page, or when `response` alone decides (an HTTP error, a 304, a file that is no page).
  std::string needs_browser;
  // The redirect target that robots.txt disallows: the page is never asked for there.
  std::optional<std::string> refused_redirect;

  // A 200 answer of a document the browser would show as a page, which `html` holds.
  bool is_page() const {
    return needs_browser.empty() && !refused_redirect && response.status == 200 &&
           response.renders_as_page();
  }
};

// Asks for a page as a worker's browser tab would ask for it as a document, with one plain
// HTTP request per hop: the crawl's user agent and language, the cookies the tab's context holds
// for each hop's URL (so a sign-in carries over, and no cookie goes to a host it is not for),
// the cookies each answer sets stored in that context as the browser would store them,
// redirects followed by hand (at most kMaxRedirects, each hop put to the robots gate first),
// the page time-out and the browser's 64 MiB document cap. Bodies are read as they arrive and
// abandoned at the cap.
class PlainFetcher {
 public:
  static constexpr int kMaxRedirects = 20;
  static constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;

  // `robots_gate` (when the crawl obeys robots.txt) is asked of every redirect target.
  PlainFetcher(runtime::EventLoop& loop, std::string user_agent, RobotsGate* robots_gate);

  // `first_headers` go with the first request only (If-None-Match, If-Modified-Since). Throws
  // HttpError when no answer came (as a failed navigation does) and BrowserError when the tab
  // the cookies come from is gone.
  runtime::Awaitable<PlainAnswer> fetch(browser::Page& cookies_from, std::string url,
                                        std::chrono::milliseconds timeout,
                                        std::map<std::string, std::string> first_headers = {});

 private:
  // The headers of one hop's request.
  runtime::Awaitable<http::NameValueList> request_headers(
      browser::Page& cookies_from, const std::string& url,
      const std::map<std::string, std::string>& extra) const;
  // Fills in what the final answer says of the page.
  static void read_final(http::HttpResponse& answer, PlainAnswer& result);

  http::HttpClient client_;
  std::string user_agent_;
  RobotsGate* robots_gate_;
};

}  // namespace quarn::scraper
