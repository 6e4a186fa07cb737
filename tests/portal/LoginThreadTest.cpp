/*
 * Runs the sign-in thread for real against local servers and checks what reaches its callbacks:
 * log lines, errors, the token and the listed collections. With a held token the thread only asks
 * the listing service; with std::nullopt it opens the portal's home page in a browser, waits for a
 * landing URL that carries access_token, and lists with that token. The tests point SignInOptions
 * at the local servers, start and join the thread, and read Deliveries only after the join, so
 * nothing is still being written. The browser tests also check that no child process outlives the
 * sign-in.
 */
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PortalTestSupport.h"
#include "browser/BrowserError.h"
#include "portal/LoginThread.h"
#include "runtime/Clock.h"
#include "support/LocalServer.h"
#include "support/PortalPerson.h"
#include "support/ProgramRun.h"
#include "support/VirtualDisplay.h"

namespace quarn::portal {
namespace {

using test_support::press_sign_in;
using testing::collections_body;
using testing::Deliveries;
using testing::FakeCollectionService;
using testing::Gate;
using testing::PageReply;

// These are whole texts compared for equality, so a change of wording in the thread has to be made
// here as well.
const std::string kProcessError = "Quarn Portal Authentication: Login process encountered an error";
const std::string kWaitError = "Quarn Portal Authentication Failed: Login process error";
const std::string kEmptyToken = "Quarn Portal Authentication Failed: Access token parameter empty";
const std::vector<std::string> kSignInLog = {"Existing token invalid, starting full login",
                                             "Starting login to Quarn Portal"};

// --- The refresh branch: no browser, only the listing with the held token. ---

TEST(LoginThread, a_refresh_lists_with_the_held_token_and_succeeds_even_when_rejected) {
  struct RefreshCase {
    const char* what;
    PageReply reply;
    std::size_t entries;
  };
  // Both rows expect the same token, no error and one delivery. Only the size of the list differs:
  // the 401 leaves it empty instead of turning the refresh into a failure.
  const RefreshCase cases[] = {
      {"a token the service accepts", {200, collections_body(1, 2)}, 2},
      {"a token the service rejects", {401, R"({"detail": "expired"})"}, 0},
  };
  for (const auto& c : cases) {
    // The responder refers to c, which holds because the service is destroyed at the end of the
    // same iteration.
    FakeCollectionService service([&c](int) { return c.reply; });
    Deliveries got;
    SignInOptions options;
    options.listing = service.options();
    LoginThread thread(got.success_callback(), got.error_callback(), got.log_callback(), "held",
                       options);
    thread.start();
    thread.join();
    EXPECT_EQ(got.logs, (std::vector<std::string>{"Refreshing Collections"})) << c.what;
    EXPECT_TRUE(got.errors.empty()) << c.what;
    EXPECT_EQ(got.tokens, (std::vector<std::string>{"held"})) << c.what;
    // Ends the test on a wrong count, because the next check indexes results[0].
    ASSERT_EQ(got.results.size(), 1u) << c.what;
    EXPECT_EQ(got.results[0].size(), c.entries) << c.what;
    EXPECT_EQ(service.authorizations(), (std::vector<std::string>{"Bearer held"})) << c.what;
  }
  EXPECT_TRUE(test_support::ProgramRun::living_children().empty()) << "a refresh opened a browser";
}

TEST(LoginThread, a_failing_listing_is_reported_and_the_refresh_still_succeeds) {
  // A null in place of an entry is valid JSON under status 200, so the failure comes from reading
  // the entries and not from the connection or the status.
  FakeCollectionService service([](int) { return PageReply{200, R"({"pages": [null]})"}; });
  Deliveries got;
  SignInOptions options;
  options.listing = service.options();
  LoginThread thread(got.success_callback(), got.error_callback(), got.log_callback(), "held",
                     options);
  thread.start();
  thread.join();
  EXPECT_EQ(
      got.errors,
      (std::vector<std::string>{"Collections Error: a collection entry is not a JSON object"}));
  EXPECT_EQ(got.tokens, (std::vector<std::string>{"held"}));
  // The outer list has one element, itself empty: the success callback ran once with no
  // collections, which is not the same as never having run.
  EXPECT_EQ(got.results, (std::vector<std::vector<CollectionEntry>>{{}}));
}

TEST(LoginThread, a_stopped_refresh_still_delivers_its_result) {
  Gate gate;
  FakeCollectionService service([&gate](int) {
    gate.pass();
    return PageReply{200, collections_body(1, 1)};
  });
  Deliveries got;
  SignInOptions options;
  options.listing = service.options();
  LoginThread thread(got.success_callback(), got.error_callback(), got.log_callback(), "held",
                     options);
  thread.start();
  // Once the handler has been entered the request is under way, so stop() lands in the middle of
  // it. Opening the gate before stop() could let the refresh finish first, and the test would show
  // nothing about stopping.
  gate.wait_for_arrival();
  thread.stop();
  gate.open();
  thread.join();
  EXPECT_EQ(got.tokens, (std::vector<std::string>{"held"}));
  EXPECT_EQ(got.results, (std::vector<std::vector<CollectionEntry>>{{{"c001", "id-c001", "me"}}}));
  EXPECT_TRUE(got.errors.empty());
}

TEST(LoginThread, a_failing_success_callback_is_reported_with_its_own_text_unless_stopped) {
  for (bool stopped : {false, true}) {
    FakeCollectionService service([](int) { return PageReply{200, collections_body(1, 1)}; });
    Deliveries got;
    SignInOptions options;
    options.listing = service.options();
    LoginThread thread(
        [](const std::string&, const std::vector<CollectionEntry>&) {
          // Throws on the sign-in thread, inside its call to the callback, so the thread itself
          // has to catch this and turn it into an error.
          throw std::runtime_error("picker gone");
        },
        got.error_callback(), got.log_callback(), "held", options);
    // Stopping before the start makes the outcome independent of timing: the thread is already
    // stopped when it first runs.
    if (stopped) thread.stop();
    thread.start();
    thread.join();
    // The message arrives without a prefix, whereas the search thread puts "Search error: " in
    // front of the same failure.
    EXPECT_EQ(got.errors,
              stopped ? std::vector<std::string>{} : std::vector<std::string>{"picker gone"})
        << "stopped: " << stopped;
  }
}

// --- The full sign-in, in a real visible Chromium on a virtual display. ---

using Person = std::function<runtime::Awaitable<void>(browser::Page&)>;

// Waits for the page's child frame to have loaded, then presses "Sign in".
runtime::Awaitable<void> press_sign_in_after_frame(browser::Page& page) {
  // Polls a marker that the iframe's onload handler sets on the body. The || '' turns a marker not
  // yet set into an empty string, so the comparison has a string to work with. Pressing earlier
  // could leave the page before the frame's address, which carries child-token, has been seen.
  while ((co_await page.evaluate("document.body.dataset.frameLoaded || ''")) != "yes")
    co_await runtime::sleep_for(0.05);
  co_await press_sign_in(page);
}

// Closes the sign-in window as the person would.
runtime::Awaitable<void> close_window(browser::Page& page) {
  co_await page.close();
}

// The portal: home pages whose "Sign in" leads to a landing URL, and its listing API.
class FakePortal {
 public:
  FakePortal() : service_([](int) { return PageReply{200, collections_body(1, 2)}; }) {
    // The handler keeps its own copy of the body, because the server calls it after this
    // constructor has returned.
    auto page = [](const std::string& body) {
      return [body](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><html><body>" + body + "</body></html>", "text/html");
      };
    };
    auto& server = site_.server();
    server.Get("/home", page(R"(<a id="sign-in" href="/authorize">Sign in</a>)"));
    // The token sits in the fragment, between a query and a further parameter. A browser does not
    // send fragments to the server, so the token can only be read from the page's address. It is
    // expected back still encoded, as abc%2Fdef.
    server.Get("/authorize", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/landing?state=s1#access_token=abc%2Fdef&token_type=bearer");
    });
    // The name access_token is there, but & follows at once, so its value is empty.
    server.Get("/home-without-value",
               page(R"(<a id="sign-in" href="/landing#access_token=&next=1">Sign in</a>)"));
    server.Get("/home-framed", page(R"(<iframe src="/frame?access_token=child-token"></iframe>)"));
    // Offers two sources: the frame's address holds child-token, and the landing that follows
    // names access_token with an empty value. The onload marker tells press_sign_in_after_frame
    // when the first has been loaded.
    server.Get("/home-framed-without-value",
               page(R"(<iframe src="/frame?access_token=child-token" )"
                    R"(onload="document.body.dataset.frameLoaded = 'yes'"></iframe>)"
                    R"(<a id="sign-in" href="/landing#access_token=">Sign in</a>)"));
    server.Get("/frame", page("identity provider"));
    server.Get("/landing", page("signed in"));
    // Starts after the routes are registered, so no request can come in ahead of its handler.
    site_.start();
  }

  // The home page gets a fixed 30 seconds, while the wait for the token is chosen by the case. A
  // case passes nullptr as person when nobody is to act at the window.
  SignInOptions options(const std::string& home_path, Person person, int token_wait_ms) const {
    SignInOptions options;
    options.home_url = site_.url(home_path);
    options.home_page_timeout_ms = 30000;
    options.token_wait_timeout_ms = token_wait_ms;
    options.listing = service_.options();
    options.person_at_window = std::move(person);
    return options;
  }

  const FakeCollectionService& service() const { return service_; }

 private:
  test_support::LocalServer site_;
  FakeCollectionService service_;
};

// Passing std::nullopt for the token is what selects the full sign-in. The join comes before the
// return, so callers may read got without its mutex.
void sign_in(SignInOptions options, bool stop_first, Deliveries& got) {
  LoginThread thread(got.success_callback(), got.error_callback(), got.log_callback(), std::nullopt,
                     std::move(options));
  if (stop_first) thread.stop();
  thread.start();
  thread.join();
}

// The subreaper setting belongs to the process and is not reset afterwards, so it stays on for
// later tests. The no_children_left() checks depend on it: orphaned helpers handed to some other
// process would go uncounted.
class LoginThreadInBrowser : public ::testing::Test {
 protected:
  // Helpers of a killed browser are handed to this process, so none can hide.
  void SetUp() override { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
};

TEST_F(LoginThreadInBrowser, a_sign_in_takes_the_token_from_the_landing_url_and_lists_with_it) {
  struct SuccessCase {
    const char* what;
    std::string home;
    Person person;
    std::string token;
    // As the test server reports it: it percent-decodes header values.
    std::string authorization;
  };
  // In the first row the value ends at the &, so #access_token=abc%2Fdef&token_type=bearer yields
  // abc%2Fdef. In the second the empty value on landing must not replace child-token, which the
  // frame gave earlier.
  const SuccessCase cases[] = {
      {"the token in the landing URL's fragment, before further parameters", "/home", press_sign_in,
       "abc%2Fdef", "Bearer abc/def"},
      {"a landing URL without a value keeps what a child frame yielded",
       "/home-framed-without-value", press_sign_in_after_frame, "child-token",
       "Bearer child-token"},
  };
  {
    // Lives in a block of its own so that it is gone before the children are counted, and nothing
    // it runs can be taken for a leftover browser.
    test_support::VirtualDisplay display;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      FakePortal portal;
      Deliveries got;
      sign_in(portal.options(c.home, c.person, 30000), false, got);
      EXPECT_EQ(got.logs, kSignInLog);
      // The streamed front() is evaluated only when the check fails, which means errors has an
      // element to show.
      EXPECT_TRUE(got.errors.empty()) << got.errors.front();
      EXPECT_EQ(got.tokens, (std::vector<std::string>{c.token}));
      EXPECT_EQ(got.results, (std::vector<std::vector<CollectionEntry>>{
                                 {{"c001", "id-c001", "me"}, {"c002", "id-c002", "me"}}}));
      // Comparing the whole list also proves that one sign-in made exactly one listing request.
      EXPECT_EQ(portal.service().authorizations(), (std::vector<std::string>{c.authorization}));
    }
  }
  EXPECT_TRUE(test_support::ProgramRun::no_children_left()) << "a browser outlived the sign-in";
}

TEST_F(LoginThreadInBrowser, a_failed_sign_in_reports_its_message_and_delivers_nothing) {
  struct FailureCase {
    const char* what;
    std::string home;  // empty: a portal that does not answer
    Person person;
    int token_wait_ms;
    bool stop_first;
    std::vector<std::string> errors;
    bool says_why = false;  // a line names the unreachable portal before the error
  };
  // The stopped rows repeat the set-up of an unstopped one. A failed wait is reported either way,
  // but an unreachable portal is reported only without the stop. The first two rows are meant to
  // run out of time, so they wait 1500 ms; the others should end on some other event and get
  // 30000.
  const FailureCase cases[] = {
      {"no sign-in in time; a token in a child frame does not end the wait",
       "/home-framed",
       nullptr,
       1500,
       false,
       {kWaitError}},
      {"a stopped sign-in still reports its failed wait",
       "/home-framed",
       nullptr,
       1500,
       true,
       {kWaitError}},
      {"the person closes the sign-in window", "/home", close_window, 30000, false, {kWaitError}},
      {"the portal lands on the name without a value",
       "/home-without-value",
       press_sign_in,
       30000,
       false,
       {kEmptyToken}},
      {"the portal does not answer", "", nullptr, 30000, false, {kProcessError}, true},
      {"a stopped sign-in keeps quiet about the portal not answering",
       "",
       nullptr,
       30000,
       true,
       {}},
  };
  // Starting and stopping a server yields a port on which nothing listens any more, so a
  // connection to it is refused. Its URL is taken while it still runs, and the port goes into the
  // expected log line.
  test_support::LocalServer closed;
  closed.start();
  const std::string unreachable = closed.url("/home");
  closed.stop();
  {
    test_support::VirtualDisplay display;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      FakePortal portal;
      SignInOptions options = portal.options(c.home, c.person, c.token_wait_ms);
      // Only the home address changes. The fake portal's listing service keeps running, so the
      // check on its targets still means something for these rows.
      if (c.home.empty()) options.home_url = unreachable;
      Deliveries got;
      sign_in(options, c.stop_first, got);
      // The two opening lines are expected in every row, even when the thread was stopped before
      // it started.
      std::vector<std::string> logs = kSignInLog;
      if (c.says_why) {
        logs.push_back("Cannot reach the Quarn portal at 127.0.0.1:" +
                       std::to_string(closed.port()) + ": the connection was refused");
      }
      EXPECT_EQ(got.logs, logs);
      EXPECT_EQ(got.errors, c.errors);
      EXPECT_TRUE(got.tokens.empty());
      EXPECT_TRUE(got.results.empty());
      // A failed sign-in must not ask for a listing, not even in the first rows, where a child
      // frame did carry a token.
      EXPECT_TRUE(portal.service().targets().empty());
    }
  }
  EXPECT_TRUE(test_support::ProgramRun::no_children_left()) << "a browser outlived the sign-in";
}

TEST(LoginThread, a_home_address_without_a_host_says_why_beside_the_process_error) {
  struct BadHome {
    std::string home_url;
    std::string reason;
  };
  // Three ways to lack a host: nothing after the scheme, a path right after it, and no scheme at
  // all, where the text looks like a host but is not accepted as one. Each reason quotes the
  // address unchanged.
  const BadHome cases[] = {
      {"http://",
       "Cannot open the Quarn Portal: QUARN_HOME_URL must be an http:// or https:// address "
       "with a host name, not 'http://'"},
      {"https:///portal",
       "Cannot open the Quarn Portal: QUARN_HOME_URL must be an http:// or https:// address "
       "with a host name, not 'https:///portal'"},
      {"portal.quarn.example",
       "Cannot open the Quarn Portal: QUARN_HOME_URL must be an http:// or https:// address "
       "with a host name, not 'portal.quarn.example'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home_url);
    SignInOptions options;
    options.home_url = c.home_url;
    Deliveries got;
    sign_in(options, false, got);
    EXPECT_EQ(got.logs, (std::vector<std::string>{"Existing token invalid, starting full login",
                                                  "Starting login to Quarn Portal", c.reason}));
    // The particular reason goes to the log alone; the error callback gets the same general
    // message as for an unreachable portal.
    EXPECT_EQ(got.errors, (std::vector<std::string>{kProcessError}));
    EXPECT_TRUE(got.tokens.empty());
  }
  EXPECT_TRUE(test_support::ProgramRun::living_children().empty()) << "a browser was launched";
}

}  // namespace
}  // namespace quarn::portal
