/*
 * Drives a real headless browser against a local HTTP server and checks what the browser layer
 * reports: statuses, page text, storage, context options, pop-ups and the end of its processes.
 * The suite's fixture starts one server, loop, layer and browser for its tests; each test hands a
 * coroutine to run() and opens contexts of its own. The route handlers leave their traces in
 * seen_requests and slow_requests, which outlive a single test, so a test clears the list or
 * compares with an earlier count. The lifecycle tests launch their own browser because they watch
 * its process end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "browser/BrowserError.h"
#include "browser/BrowserLayer.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Task.h"
#include "support/LocalServer.h"
#include "support/Processes.h"

using namespace quarn;
using namespace quarn::browser;
using quarn::runtime::Awaitable;
using Kind = BrowserError::Kind;

namespace {

// A page over one piece of content() long, as the browser serialises it: `lead` characters of
// text, an emoji (two UTF-16 code units), then more text. The serialisation starts with
// kLargePrefix, so a lead of kSplitEmojiLead puts the emoji's first half last in the piece.
const std::string kLargePrefix = "<!DOCTYPE html><html><head></head><body>";
// The seam test sets the page's piece size to this value, 65536, so that it knows where the first
// piece ends.
const size_t kTestPieceChars = 64 * 1024;
// 65536 - 1 - 40 = 65495: prefix and lead fill code units 0 to 65534, the emoji's first half is
// unit 65535 and its second half would open the next piece.
const size_t kSplitEmojiLead = kTestPieceChars - 1 - kLargePrefix.size();

// Letters and spaces need no escaping, so the browser serialises the page just as it was sent and
// the test can compare content() with this string. The 100000 characters after the emoji take the
// page well past the second piece's end.
std::string large_page(size_t lead) {
  std::string text(lead + 100000, 'a');
  for (size_t i = 9; i < text.size(); i += 10) text[i] = ' ';
  return kLargePrefix + text.substr(0, lead) + "\xF0\x9F\x98\x80" + text.substr(lead) +
         "</body></html>";
}

// The path and user agent of every request the server answered, in order.
struct SeenRequests {
  // The server's threads append to the list while a test reads it from its own thread.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> requests;

  void clear() {
    std::lock_guard lock(mutex);
    requests.clear();
  }
  // Returns a copy, so that a caller can loop over it without holding the lock.
  std::vector<std::pair<std::string, std::string>> list() {
    std::lock_guard lock(mutex);
    return requests;
  }
  // list() takes the mutex itself, and std::mutex is not recursive, so this must not be called
  // with the lock held.
  bool has(const std::string& path) {
    for (const auto& [seen, agent] : list())
      if (seen == path) return true;
    return false;
  }
};

// Shared by the servers that add_routes sets up and not reset between tests: call clear() before
// checking what a step requested.
SeenRequests seen_requests;

// Requests for /slow that have reached the server.
std::atomic<int> slow_requests{0};

// Two handlers keep a reference to `local`, so the server object must outlive its routes. The
// callers register them before start().
void add_routes(test_support::LocalServer& local) {
  auto& s = local.server();
  // The path comes without its query, so "/page?title=x" is recorded as "/page". Paths without a
  // route are logged too, which is how the 404 for "/popup-image" can be seen.
  s.set_logger([](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(seen_requests.mutex);
    seen_requests.requests.emplace_back(req.path, req.get_header_value("User-Agent"));
  });
  s.Get("/opens-popup", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>opener</title></head><body>"
        "<script>window.open('/popup-target');</script></body></html>",
        "text/html");
  });
  // The image request can come only from a pop-up whose document was parsed, so it tells a loaded
  // pop-up from one that merely sent its first request.
  s.Get("/popup-target", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>popup</title></head><body><img src='/popup-image'></body></html>",
        "text/html");
  });
  s.Get("/page", [](const httplib::Request& req, httplib::Response& res) {
    std::string title = req.has_param("title") ? req.get_param_value("title") : "Page";
    res.set_content("<!DOCTYPE html><html><head><title>" + title +
                        "</title></head><body><p>hello</p></body></html>",
                    "text/html");
  });
  s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content("<html><head><title>status</title></head><body>status</body></html>",
                    "text/html");
  });
  // "/redirect/2" leads to "/redirect/1", "/redirect/0" and then "/status/404": three redirects
  // before the final answer.
  s.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int hops = std::stoi(req.matches[1]);
    res.set_redirect(hops > 0 ? "/redirect/" + std::to_string(hops - 1) : "/status/404", 302);
  });
  s.Get("/redirect-to-page", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/page?title=Landed", 301);
  });
  // The 20 seconds far exceed the 2-second limit of the network-idle test, so the fetch made by
  // /busy is still open when that limit runs out.
  s.Get("/never", [&local](const httplib::Request&, httplib::Response& res) {
    local.hold_for(std::chrono::seconds(20));
    res.set_content("late", "text/plain");
  });
  s.Get("/busy", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>busy</title></head><body>busy"
        "<script>fetch('/never')</script></body></html>",
        "text/html");
  });
  // The count rises before the wait, so a test can tell that the request has arrived while its
  // answer is still held back.
  s.Get("/slow", [&local](const httplib::Request&, httplib::Response& res) {
    ++slow_requests;
    local.hold_for(std::chrono::seconds(5));
    res.set_content("<html><body>slow</body></html>", "text/html");
  });
  s.Get("/framed", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>framed</title></head><body>"
        "<iframe name='child' src='/page?title=inner'></iframe></body></html>",
        "text/html");
  });
  // HttpOnly hides the cookie from page scripts, so /show-state has the server echo the Cookie
  // header as the title. The local storage entry is read back by script.
  s.Get("/set-state", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc123; Path=/; HttpOnly");
    res.set_content(
        "<html><head><title>set</title><script>localStorage.setItem('theme', 'dark');"
        "</script></head><body>set</body></html>",
        "text/html");
  });
  s.Get("/show-state", [](const httplib::Request& req, httplib::Response& res) {
    std::string cookie = req.get_header_value("Cookie");
    res.set_content("<html><head><title>" + cookie + "</title></head><body>state</body></html>",
                    "text/html");
  });
  // The declared charset makes the browser read the emoji's four bytes as one character. `lead`
  // must be a number, since std::stoul throws otherwise.
  s.Get("/large", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(large_page(std::stoul(req.get_param_value("lead"))),
                    "text/html; charset=utf-8");
  });
  s.Get("/lone-surrogates", [](const httplib::Request&, httplib::Response& res) {
    // Only script can make these: the markup itself is decoded to whole characters.
    res.set_content(R"(<html><head><title>plain</title></head><body><p id="p">text</p>
        <script>document.title = "a\ud800b";
          document.getElementById("p").textContent = "x\udc00y";
          document.body.setAttribute("data-odd", "\ud83d");</script></body></html>)",
                    "text/html");
  });
  // Answers 304 to a request that names its tag, else the page with its tag; what the
  // browser sent for If-None-Match is the page's text.
  s.Get("/tagged", [](const httplib::Request& req, httplib::Response& res) {
    const std::string asked = req.get_header_value("If-None-Match");
    // Set before the branch so that the 304 carries the tag as well; the test reads it from there.
    res.set_header("ETag", "\"v1\"");
    if (asked == "\"v1\"") {
      res.status = 304;
      return;
    }
    res.set_content("<html><head><title>tagged</title></head><body>asked [" + asked +
                        "]<img src='/page'></body></html>",
                    "text/html");
  });
  // alert and confirm hold up the script until they are answered, so window.open is reached only
  // once both dialogs are gone.
  s.Get("/dialogs", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>dialogs</title></head><body>"
        "<script>alert('hi'); confirm('sure?'); window.open('/page?title=popup');</script>"
        "</body></html>",
        "text/html");
  });
}

// One browser for the suite, driven by one loop; each test runs its body on that loop.
class BrowserTest : public ::testing::Test {
 protected:
  // The routes are in place before the server starts, and the loop exists before the launch, which
  // is a coroutine and needs it.
  static void SetUpTestSuite() {
    server_ = new test_support::LocalServer();
    add_routes(*server_);
    server_->start();
    loop_ = new runtime::EventLoop();
    layer_ = new BrowserLayer();
    loop_->run_until_complete([]() -> Awaitable<void> {
      // release() hands the browser over to the raw static pointer; TearDownTestSuite deletes it.
      browser_ = (co_await layer_->launch(Visibility::Headless)).release();
    }());
  }

  // Closing needs a running loop, so it comes before the deletes, which then go in reverse order
  // of creation.
  static void TearDownTestSuite() {
    loop_->run_until_complete([]() -> Awaitable<void> { co_await browser_->close(); }());
    delete browser_;
    delete layer_;
    delete loop_;
    delete server_;
  }

  // Blocks until the body has finished, so a body may take references to the test's locals. Bodies
  // use EXPECT and ADD_FAILURE because ASSERT expands to a plain return, which a coroutine cannot
  // contain.
  static void run(Awaitable<void> body) { loop_->run_until_complete(std::move(body)); }

  static std::string url(const std::string& path) { return server_->url(path); }

  static inline test_support::LocalServer* server_ = nullptr;
  static inline runtime::EventLoop* loop_ = nullptr;
  static inline BrowserLayer* layer_ = nullptr;
  static inline Browser* browser_ = nullptr;
};

}  // namespace

TEST_F(BrowserTest, navigation_reports_the_final_status_after_redirects) {
  struct Case {
    std::string path;
    int status;
    std::string final_path;
  };
  // A 404 or 500 is an answer like any other, not an error; the redirect case must report the last
  // hop's status and URL, not the first 302.
  std::vector<Case> cases = {
      {"/page", 200, "/page"},
      {"/status/404", 404, "/status/404"},
      {"/status/500", 500, "/status/500"},
      {"/redirect/2", 404, "/status/404"},
  };
  // The table is a parameter and so is copied into the coroutine frame; a capture would stay in
  // the lambda object.
  run([](std::vector<Case> cases) -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      auto response = co_await page->navigate(url(c.path), 10000, WaitUntil::Load);
      EXPECT_TRUE(response.has_value());
      // EXPECT_TRUE does not stop the body, so an empty response has to be skipped before it is
      // dereferenced.
      if (!response) continue;
      EXPECT_EQ(response->status, c.status);
      EXPECT_EQ(response->url, url(c.final_path));
    }
    co_await context->close();
  }(cases));
}

TEST_F(BrowserTest, a_conditional_navigation_answered_304_keeps_the_tab_as_it_was) {
  run([]() -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    co_await page->navigate(url("/page?title=Before"), 10000, WaitUntil::Load);

    // This is the tag /tagged serves, so the next navigation is answered 304 without a body and
    // the tab has to keep the "Before" page.
    co_await page->request_next_document_with({{"If-None-Match", "\"v1\""}});
    auto unchanged = co_await page->navigate(url("/tagged"), 10000, WaitUntil::NetworkIdle);
    EXPECT_TRUE(unchanged && unchanged->status == 304);
    // The name is looked up in lower case although the route writes it as "ETag".
    if (unchanged) EXPECT_EQ(unchanged->headers["etag"], "\"v1\"");
    EXPECT_EQ(co_await page->title(), "Before");

    // A stale tag gets the page; the headers go with one navigation only, and never with the
    // page's own requests.
    seen_requests.clear();
    co_await page->request_next_document_with({{"If-None-Match", "\"v0\""}});
    auto changed = co_await page->navigate(url("/tagged"), 10000, WaitUntil::NetworkIdle);
    EXPECT_TRUE(changed && changed->status == 200);
    // /tagged prints the If-None-Match value it received, so the page text proves that the header
    // was sent.
    EXPECT_NE((co_await page->content()).find("asked [\"v0\"]"), std::string::npos);
    // This is the image inside /tagged. Without the clear() above, the visit to /page at the start
    // of the test would already satisfy the check.
    EXPECT_TRUE(seen_requests.has("/page"));
    // No headers are requested this time; the empty brackets show that "v0" was used up by the
    // navigation before.
    auto plain = co_await page->navigate(url("/tagged"), 10000, WaitUntil::NetworkIdle);
    EXPECT_TRUE(plain && plain->status == 200);
    EXPECT_NE((co_await page->content()).find("asked []"), std::string::npos);
    co_await context->close();
  }());
}

TEST_F(BrowserTest, reads_html_with_doctype_title_and_url_after_a_redirect) {
  run([]() -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    auto response =
        co_await page->navigate(url("/redirect-to-page"), 10000, WaitUntil::NetworkIdle);
    EXPECT_EQ(response->status, 200);
    std::string html = co_await page->content();
    // rfind with position 0 matches at the start alone, so this checks that the text begins with
    // the doctype.
    EXPECT_EQ(html.rfind("<!DOCTYPE html><html><head><title>Landed</title>", 0), 0u) << html;
    EXPECT_NE(html.find("<p>hello</p>"), std::string::npos);
    EXPECT_EQ(co_await page->title(), "Landed");
    // The page's address is the redirect's target, not the address that was navigated to.
    EXPECT_EQ(co_await page->url(), url("/page?title=Landed"));
    co_await context->close();
  }());
}

TEST_F(BrowserTest, a_page_that_never_goes_idle_times_out_under_networkidle_only) {
  run([]() -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    try {
      // Reaching the next line means the wait ended early, so it is recorded as a failure.
      co_await page->navigate(url("/busy"), 2000, WaitUntil::NetworkIdle);
      ADD_FAILURE() << "network-idle wait did not time out";
    } catch (const BrowserError& e) {
      EXPECT_EQ(e.browser_kind(), Kind::Timeout);
      EXPECT_EQ(std::string(e.what()),
                "Timeout 2000ms exceeded while navigating to " + url("/busy"));
    }
    // The same tab is used again after the timeout. DomContentLoaded does not wait for the pending
    // fetch, so the page that failed above now loads.
    auto response = co_await page->navigate(url("/busy"), 5000, WaitUntil::DomContentLoaded);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(co_await page->title(), "busy");
    co_await context->close();
  }());
}

TEST_F(BrowserTest, connection_refused_is_a_browser_error) {
  run([]() -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    // A port that was free a moment ago: nothing listens there.
    test_support::LocalServer closed;
    // Starting the server gives it a port to build the address from; it is stopped before the
    // navigation.
    closed.start();
    std::string target = closed.url("/");
    closed.stop();
    try {
      co_await page->navigate(target, 10000, WaitUntil::Load);
      ADD_FAILURE() << "navigation succeeded";
    } catch (const BrowserError& e) {
      // A refused connection has its own kind, apart from Timeout, and the message carries the
      // browser's network error and the target.
      EXPECT_EQ(e.browser_kind(), Kind::NavigationFailed);
      EXPECT_EQ(std::string(e.what()), "net::ERR_CONNECTION_REFUSED at " + target);
    }
    co_await context->close();
  }());
}

TEST_F(BrowserTest, reports_frame_navigations_of_main_frame_and_iframe) {
  std::vector<std::pair<bool, std::string>> seen;
  run([](std::vector<std::pair<bool, std::string>>& seen) -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    // The callback writes to the test's own vector, which outlives the context closed below.
    page->on_frame_navigated(
        [&seen](const FrameNavigation& n) { seen.emplace_back(n.main_frame, n.url); });
    co_await page->navigate(url("/framed"), 10000, WaitUntil::Load);
    co_await context->close();
  }(seen));
  // The main frame comes first because the iframe exists only once its parent's markup is parsed.
  // The whole list is compared, so an extra event fails the test too.
  std::vector<std::pair<bool, std::string>> expected = {{true, url("/framed")},
                                                        {false, url("/page?title=inner")}};
  EXPECT_EQ(seen, expected);
}

TEST_F(BrowserTest, storage_state_of_one_context_seeds_another) {
  run([]() -> Awaitable<void> {
    auto first = co_await browser_->new_context();
    auto page = co_await first->new_page();
    co_await page->navigate(url("/set-state"), 10000, WaitUntil::Load);
    // The state is held as a value, and it is used below after the context it came from has been
    // closed.
    StorageState state = co_await first->storage_state();
    co_await first->close();
    EXPECT_EQ(state.cookies.size(), 1u);
    // The size check above does not stop the body, so the guard keeps an empty list from being
    // indexed.
    if (!state.cookies.empty()) EXPECT_EQ(state.cookies[0]["name"], "session");
    EXPECT_EQ(state.origins.size(), 1u);
    if (!state.origins.empty())
      EXPECT_EQ(state.origins[0].origin, "http://127.0.0.1:" + std::to_string(server_->port()));

    // A fresh context sees nothing; a seeded one sees the cookie and the local storage.
    auto plain = co_await browser_->new_context();
    auto plain_page = co_await plain->new_page();
    co_await plain_page->navigate(url("/show-state"), 10000, WaitUntil::Load);
    // With no Cookie header the route writes an empty title.
    EXPECT_EQ(co_await plain_page->title(), "");
    co_await plain->close();

    // The empty braces stand for default options; the second argument carries the state.
    auto seeded = co_await browser_->new_context({}, state);
    auto seeded_page = co_await seeded->new_page();
    co_await seeded_page->navigate(url("/show-state"), 10000, WaitUntil::Load);
    EXPECT_EQ(co_await seeded_page->title(), "session=abc123");
    EXPECT_EQ(co_await seeded_page->evaluate("localStorage.getItem('theme')"), "dark");
    co_await seeded->close();
  }());
}

TEST_F(BrowserTest, pages_see_the_context_options) {
  run([]() -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    co_await page->navigate(url("/page"), 10000, WaitUntil::Load);
    json seen = co_await page->evaluate(
        "({ua: navigator.userAgent, width: window.innerWidth, height: window.innerHeight,"
        " ratio: window.devicePixelRatio, tz: Intl.DateTimeFormat().resolvedOptions().timeZone,"
        " lang: navigator.language, dark: matchMedia('(prefers-color-scheme: dark)').matches,"
        " touch: navigator.maxTouchPoints})");
    // The expected user agent is read from a default ContextOptions, the same defaults that
    // new_context() used, while the other expected values are spelled out.
    ContextOptions defaults;
    EXPECT_EQ(seen["ua"], defaults.user_agent);
    EXPECT_EQ(seen["width"], 1920);
    EXPECT_EQ(seen["height"], 1080);
    EXPECT_EQ(seen["ratio"], 1);
    EXPECT_EQ(seen["tz"], "America/New_York");
    EXPECT_EQ(seen["lang"], "en-US");
    EXPECT_EQ(seen["dark"], false);
    EXPECT_EQ(seen["touch"], 0);
    co_await context->close();

    // Without emulation a page sees the browser as it comes (a person's sign-in window).
    ContextOptions own;
    // Turns emulation off while the rest keeps its defaults, so the page must show neither the
    // default user agent nor the 1920 width.
    own.emulation = false;
    auto plain = co_await browser_->new_context(own);
    auto plain_page = co_await plain->new_page();
    co_await plain_page->navigate(url("/page"), 10000, WaitUntil::Load);
    json plain_seen =
        co_await plain_page->evaluate("({ua: navigator.userAgent, width: window.innerWidth})");
    EXPECT_NE(plain_seen["ua"], defaults.user_agent);
    EXPECT_NE(plain_seen["width"], 1920);
    co_await plain->close();
  }());
}

TEST_F(BrowserTest, dialogs_and_popups_do_not_stall_navigation) {
  run([]() -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    auto response = co_await page->navigate(url("/dialogs"), 10000, WaitUntil::NetworkIdle);
    EXPECT_EQ(response->status, 200);
    // The page handle still belongs to the opener: its title is "dialogs", not the "popup" of the
    // window it opened.
    EXPECT_EQ(co_await page->title(), "dialogs");
    // The page still answers: nothing waits on a dialog.
    co_await page->navigate(url("/page?title=after"), 10000, WaitUntil::Load);
    EXPECT_EQ(co_await page->title(), "after");
    co_await context->close();
  }());
}

TEST_F(BrowserTest, a_page_larger_than_one_piece_reads_whole_whatever_falls_on_the_seam) {
  run([]() -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    // Puts the seam where kSplitEmojiLead was computed for; with another piece size the emoji
    // would not fall on it.
    page->set_content_piece_chars(kTestPieceChars);
    // The emoji's two UTF-16 halves fall on both sides of the first piece's end, then just
    // before it.
    for (size_t lead : {kSplitEmojiLead, kSplitEmojiLead - 1}) {
      SCOPED_TRACE(lead);
      co_await page->navigate(url("/large?lead=" + std::to_string(lead)), 30000, WaitUntil::Load);
      std::string html = co_await page->content();
      std::string expected = large_page(lead);
      EXPECT_EQ(html.size(), expected.size());
      // Compared as a plain bool so that a failure prints the first differing offset rather than
      // two very long texts. The four-iterator std::mismatch also copes with texts of different
      // length.
      EXPECT_TRUE(html == expected)
          << "first difference at byte "
          << std::mismatch(html.begin(), html.end(), expected.begin(), expected.end()).first -
                 html.begin();
    }
    co_await context->close();
  }());
}

TEST_F(BrowserTest, lone_surrogates_read_as_replacement_characters_and_spoil_nothing) {
  run([]() -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    co_await page->navigate(url("/lone-surrogates"), 10000, WaitUntil::Load);
    // U+FFFD in UTF-8.
    const std::string replacement = "\xEF\xBF\xBD";
    // Each lone half becomes one replacement and its neighbours survive: "a", U+D800, "b" reads as
    // "a", U+FFFD, "b".
    EXPECT_EQ(co_await page->title(), "a" + replacement + "b");
    std::string html = co_await page->content();
    EXPECT_NE(html.find("x" + replacement + "y"), std::string::npos) << html;
    EXPECT_NE(html.find("data-odd=\"" + replacement + "\""), std::string::npos) << html;
    // The same browser, and another page of it, go on as before.
    auto other = co_await context->new_page();
    co_await other->navigate(url("/page?title=after"), 10000, WaitUntil::Load);
    EXPECT_EQ(co_await other->title(), "after");
    co_await page->navigate(url("/page?title=again"), 10000, WaitUntil::Load);
    EXPECT_EQ(co_await page->title(), "again");
    // The bad text must not have cost the connection to the browser either.
    EXPECT_TRUE(browser_->is_connected());
    co_await context->close();
  }());
}

TEST_F(BrowserTest, pop_ups_send_their_first_request_with_the_fixed_user_agent) {
  run([]() -> Awaitable<void> {
    for (PopupPolicy policy : {PopupPolicy::Allow, PopupPolicy::Close}) {
      // Each policy is judged by its own requests alone.
      seen_requests.clear();
      ContextOptions options;
      options.popups = policy;
      auto context = co_await browser_->new_context(options);
      auto page = co_await context->new_page();
      co_await page->navigate(url("/opens-popup"), 10000, WaitUntil::Load);
      if (policy == PopupPolicy::Allow) {
        // A pop-up left open loads in full; a closed one may or may not get its request out.
        for (int i = 0; i < 250 && !seen_requests.has("/popup-image"); ++i)
          co_await runtime::sleep_for(0.02);
        // The loop above polls for up to 250 x 0.02 = 5 seconds and also ends without success, so
        // these checks decide the outcome.
        EXPECT_TRUE(seen_requests.has("/popup-target"));
        EXPECT_TRUE(seen_requests.has("/popup-image"));
      } else {
        // Gives a request that slipped out before the pop-up was closed half a second to reach the
        // list, so that its user agent is checked too.
        co_await runtime::sleep_for(0.5);
      }
      // Covers the opener's request as well as the pop-up's; under Close the list may hold the
      // opener alone.
      for (const auto& [path, agent] : seen_requests.list())
        EXPECT_EQ(agent, options.user_agent) << path;
      co_await context->close();
    }
  }());
}

TEST_F(BrowserTest, a_page_closed_by_itself_is_reported_closed) {
  run([]() -> Awaitable<void> {
    auto context = co_await browser_->new_context();
    auto page = co_await context->new_page();
    co_await page->navigate(url("/page"), 10000, WaitUntil::Load);
    EXPECT_FALSE(page->is_closed());
    // Closing the context takes its page along; the Page object itself stays valid and can still
    // be asked.
    co_await context->close();
    // The browser's word that the target is gone arrives after the close.
    for (int i = 0; i < 500 && !page->is_closed(); ++i) co_await runtime::sleep_for(0.01);
    // The loop above waits up to 500 x 0.01 = 5 seconds for the news.
    EXPECT_TRUE(page->is_closed());
    try {
      co_await page->navigate(url("/page"), 1000, WaitUntil::Load);
      ADD_FAILURE() << "navigated a closed page";
    } catch (const BrowserError& e) {
      // The kind tells a closed page from one that used up its 1000 ms.
      EXPECT_EQ(e.browser_kind(), Kind::TargetClosed);
    }
  }());
}

TEST(BrowserLifecycle, cancelling_mid_navigation_then_closing_leaves_no_process) {
  test_support::LocalServer server;
  add_routes(server);
  server.start();
  // Kept outside the coroutine because the process is checked after the layer and the browser
  // object in it are gone.
  pid_t pid = 0;
  runtime::EventLoop loop;
  loop.run_until_complete([](runtime::EventLoop& loop, test_support::LocalServer& server,
                             pid_t& pid) -> Awaitable<void> {
    BrowserLayer layer;
    auto browser = co_await layer.launch(Visibility::Headless);
    pid = browser->pid();
    auto context = co_await browser->new_context();
    auto page = co_await context->new_page();
    // The page goes in by reference, so the task must end before `page` does. The target is a
    // copy, since the string made by server.url() is gone once the spawn statement ends.
    auto navigation = [](Page& page, std::string target) -> Awaitable<void> {
      co_await page.navigate(target, 30000, WaitUntil::NetworkIdle);
    };
    // The counter belongs to the whole program, so the test looks for a rise rather than for a
    // fixed number.
    int before = slow_requests;
    auto task = runtime::spawn(loop, navigation(*page, server.url("/slow")));
    // Cancel once the request is out and the navigation waits for its answer.
    for (int i = 0; i < 3000 && slow_requests == before; ++i) co_await runtime::sleep_for(0.01);
    EXPECT_GT(slow_requests, before);
    task.cancel();
    // The task uses the page until it has unwound, so its end is awaited before the page is
    // closed.
    co_await task.wait_finished();
    EXPECT_TRUE(task.cancelled());
    // The browser is still usable for the clean-up.
    co_await page->close();
    co_await context->close();
    co_await browser->close();
  }(loop, server, pid));
  // ASSERT is possible here, outside the coroutine. A pid still at 0 would make the two checks
  // below meaningless.
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(test_support::process_alive(pid));
  // The browser starts helper processes, so the whole group has to end, not just its first
  // process.
  EXPECT_TRUE(test_support::process_group_ends(pid));
}

TEST(BrowserLifecycle, stopping_the_layer_ends_browsers_nobody_closed) {
  pid_t pid = 0;
  runtime::EventLoop loop;
  // Declared before the layer and therefore destroyed after it: the browser object is still held,
  // and never closed, when the layer stops.
  std::unique_ptr<Browser> kept;
  BrowserLayer layer;
  loop.run_until_complete(
      [](BrowserLayer& layer, std::unique_ptr<Browser>& kept) -> Awaitable<void> {
        kept = co_await layer.launch(Visibility::Headless);
      }(layer, kept));
  pid = kept->pid();
  EXPECT_TRUE(test_support::process_alive(pid));
  // A plain call made while the loop is not running, so the browser's end cannot depend on a
  // coroutine being resumed.
  layer.stop();
  // Checked at once, without polling: the process has to be gone by the time stop() returns.
  EXPECT_FALSE(test_support::process_alive(pid));
  EXPECT_TRUE(test_support::process_group_ends(pid));
}
