/*
 * Drives HttpClient against servers on this machine and checks both what reaches the server and
 * what comes back to the caller. Each request is a coroutine that run() drives to its end on a
 * fresh event loop, while the servers answer on threads of their own. Results leave the coroutine
 * through locals captured by reference and are compared once the loop has finished. error_of()
 * builds on run() for the requests that must fail, and RawCaptureServer stands in where exact
 * bytes or a broken answer are needed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawCaptureServer.h"
#include "http/HttpClient.h"
#include "http/HttpError.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "runtime/Task.h"
#include "support/LocalServer.h"
#include "support/LocalTlsServer.h"

using namespace quarn::http;
using quarn::runtime::Awaitable;
using quarn::runtime::Cancelled;
using quarn::runtime::EventLoop;
using quarn::test_support::LocalServer;
using quarn::test_support::LocalTlsServer;
using quarn::test_support::RawCaptureServer;
using std::chrono::milliseconds;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// Runs `body` as the main task of a fresh loop, which it is given.
void run(const std::function<Awaitable<void>(EventLoop&)>& body) {
  // Blocks until the body has finished. That keeps the references captured by the tests' lambdas
  // valid, and keeps `body` itself alive: a coroutine lambda reads its captures from the lambda
  // object, not from its own frame.
  EventLoop loop;
  loop.run_until_complete(body(loop));
}

// Runs `request` and returns the HttpError it throws, or a note that it threw none.
std::string error_of(const std::function<Awaitable<HttpResponse>(EventLoop&)>& request) {
  // Stays in place when the request completes, so a test that expects an error fails with a
  // readable text.
  std::string message = "no HttpError";
  run([&](EventLoop& loop) -> Awaitable<void> {
    // Only HttpError becomes text; an exception of any other type leaves this coroutine.
    try {
      (void)co_await request(loop);
    } catch (const HttpError& error) {
      message = error.what();
    }
  });
  return message;
}

}  // namespace

TEST(HttpClient, sends_query_parameters_in_the_given_order_percent_encoded) {
  std::string target;
  std::string infix;
  LocalServer local;
  local.server().Get("/api/v2/collection",
                     [&](const httplib::Request& request, httplib::Response& response) {
                       // The raw target shows the encoding as it was sent, and the decoded
                       // parameter shows that the server gets the original value back.
                       target = request.target;
                       infix = request.get_param_value("infix");
                       response.set_content("[]", "application/json");
                     });
  local.start();

  HttpResponse response;
  run([&](EventLoop& loop) -> Awaitable<void> {
    HttpClient client(loop);
    // The last value holds the characters that would break a query if sent bare. A space becomes
    // %20 and not "+", a real "+" becomes %2B, and the two UTF-8 bytes of the accented letter
    // become %C3%A9.
    NameValueList query = {{"page", "1"},
                           {"page_size", "100"},
                           {"order_by", "name"},
                           {"asc", "true"},
                           {"infix", "a b&c=d/\xC3\xA9+%"}};
    response = co_await client.get(local.url("/api/v2/collection"), query);
  });

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "application/json");
  EXPECT_EQ(target,
            "/api/v2/collection?page=1&page_size=100&order_by=name&asc=true"
            "&infix=a%20b%26c%3Dd%2F%C3%A9%2B%25");
  EXPECT_EQ(infix, "a b&c=d/\xC3\xA9+%");
}

TEST(HttpClient, returns_answers_of_any_status_and_follows_no_redirect) {
  LocalServer local;
  // The number in the path becomes the status: /status/404 answers 404 with the body "answer 404".
  local.server().Get(R"(/status/(\d+))",
                     [](const httplib::Request& request, httplib::Response& response) {
                       response.status = std::stoi(request.matches[1]);
                       // A client that followed this would end up with status 200 and the body
                       // "followed", and both checks below would fail.
                       if (response.status == 302) response.set_header("Location", "/elsewhere");
                       response.set_content("answer " + request.matches[1].str(), "text/plain");
                     });
  local.server().Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("followed", "text/plain");
  });
  local.start();

  // Error statuses are in the list too: they must come back as ordinary responses, since an
  // HttpError would leave the coroutine before `response` is set.
  for (int status : {200, 201, 302, 401, 404, 500, 503}) {
    SCOPED_TRACE(status);
    HttpResponse response;
    run([&](EventLoop& loop) -> Awaitable<void> {
      HttpClient client(loop);
      response = co_await client.get(local.url("/status/" + std::to_string(status)));
    });
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, "answer " + std::to_string(status));
    EXPECT_EQ(response.content_type, "text/plain");
  }
}

TEST(HttpClient, sends_custom_headers_and_rejects_a_header_with_a_line_break) {
  // Filled by the handler while the loop runs and read after run() has returned.
  httplib::Headers seen;
  LocalServer local;
  local.server().Get("/echo", [&](const httplib::Request& request, httplib::Response& response) {
    seen = request.headers;
    response.set_content("ok", "text/plain");
  });
  local.start();

  run([&](EventLoop& loop) -> Awaitable<void> {
    HttpClient client(loop);
    NameValueList headers = {{"Authorization", "Bearer t0ken"},
                             {"User-Agent", "Mozilla/5.0 (X11) Test/1.0"}};
    (void)co_await client.get(local.url("/echo"), {}, headers);
  });
  // Gives a visible placeholder for an absent header, so that the check fails with a clear text
  // and end() is not dereferenced.
  auto value = [&](const std::string& name) {
    auto found = seen.find(name);
    return found == seen.end() ? std::string("<missing>") : found->second;
  };
  EXPECT_EQ(value("Authorization"), "Bearer t0ken");
  EXPECT_EQ(value("User-Agent"), "Mozilla/5.0 (X11) Test/1.0");

  EXPECT_EQ(error_of([&](EventLoop& loop) -> Awaitable<HttpResponse> {
              HttpClient client(loop);
              // Sent as it stands, this value would end its own line and add a second header,
              // X-Injected. The expected error names the field but not its value.
              NameValueList headers = {{"X-Token", "a\r\nX-Injected: 1"}};
              co_return co_await client.get(local.url("/echo"), {}, headers);
            }),
            "Invalid HTTP header field: X-Token");
}

TEST(HttpClient, multipart_parts_arrive_in_order_with_names_file_names_types_and_bytes) {
  // Mixes two-byte and three-byte UTF-8 characters with a NUL byte. The explicit length 9 is
  // needed for the NUL: built from the bare literal, the string would stop after "nul:".
  const std::string html =
      "<html><body>R\xC3\xA9sum\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC " +
      std::string("nul:\0:end", 9) + "</body></html>";
  const std::string links = R"({"r_sum_": "https://example.test/r%C3%A9sum%C3%A9"})";

  std::vector<httplib::MultipartFormData> received;
  std::string content_type;
  std::string expect;
  LocalServer local;
  local.server().Post("/upload", [&](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& read) {
    content_type = request.get_header_value("Content-Type");
    expect = request.get_header_value("Expect");
    // The reader calls the first function when a part begins and the second for that part's bytes,
    // which may come in several pieces. That is why the bytes are appended to the newest entry.
    // Returning true lets the reading go on.
    read(
        [&](const httplib::MultipartFormData& header) {
          received.push_back(header);
          return true;
        },
        [&](const char* data, size_t size) {
          received.back().content.append(data, size);
          return true;
        });
    response.set_content("stored", "text/plain");
  });
  local.start();

  HttpResponse response;
  run([&](EventLoop& loop) -> Awaitable<void> {
    HttpClient client(loop);
    std::vector<FormPart> parts;
    parts.push_back(FormPart::file("documents", "r_sum_", "text/html", html));
    parts.push_back(FormPart::text("html_links", links));
    response = co_await client.post_multipart(local.url("/upload?option=FILE_CHECKSUM"), parts);
  });

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "stored");
  EXPECT_THAT(content_type, StartsWith("multipart/form-data; boundary="));
  // get_header_value gives an empty string for a missing header. libcurl can add "Expect:
  // 100-continue" to a POST by itself, and this checks that it was not sent.
  EXPECT_EQ(expect, "");
  // Stops the test here on a wrong count, because the checks below index both parts.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].name, "documents");
  EXPECT_EQ(received[0].filename, "r_sum_");
  EXPECT_EQ(received[0].content_type, "text/html");
  EXPECT_EQ(received[0].content, html);
  EXPECT_EQ(received[1].name, "html_links");
  EXPECT_EQ(received[1].filename, "");
  EXPECT_EQ(received[1].content_type, "");
  EXPECT_EQ(received[1].content, links);
}

TEST(HttpClient, empty_header_values_and_empty_file_names_are_sent_not_dropped) {
  // A site root's page name is empty: its file part must still carry filename="".
  RawCaptureServer raw;
  run([&](EventLoop& loop) -> Awaitable<void> {
    HttpClient client(loop);
    std::vector<FormPart> parts;
    parts.push_back(FormPart::file("documents", "", "text/html", "<p>root</p>"));
    parts.push_back(FormPart::text("html_links", R"({"": "https://example.test/"})"));
    // libcurl reads a header line with nothing after its colon as an order to leave that header
    // out, so an empty value does not get through unless it is passed in another form.
    NameValueList headers = {{"X-Empty", ""}};
    (void)co_await client.post_multipart(raw.url("/upload"), parts, headers);
  });

  // request() joins the server's thread first, so the bytes are no longer being written when they
  // are read here.
  const std::string& request = raw.request();
  EXPECT_THAT(request, StartsWith("POST /upload HTTP/1.1\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nX-Empty:\r\n"));
  EXPECT_THAT(request, Not(HasSubstr("Expect:")));
  // Runs on from the disposition line to the end of the part's body, so the blank line between
  // headers and content is checked along with the empty file name.
  EXPECT_THAT(request, HasSubstr("Content-Disposition: form-data; name=\"documents\"; "
                                 "filename=\"\"\r\nContent-Type: text/html\r\n\r\n"
                                 "<p>root</p>\r\n"));
  // The line break straight after the name shows that a text part carries neither a file name nor
  // a content type.
  EXPECT_THAT(request, HasSubstr("Content-Disposition: form-data; name=\"html_links\"\r\n\r\n"
                                 R"({"": "https://example.test/"})"));
}

TEST(HttpClient, a_stalled_server_runs_into_the_time_limit) {
  LocalServer local;
  local.server().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
    // Far longer than the 200 ms the request is given, so it is the time limit that ends the
    // request.
    local.hold_for(std::chrono::seconds(30));
    response.set_content("late", "text/plain");
  });
  local.start();

  std::string message = error_of([&](EventLoop& loop) -> Awaitable<HttpResponse> {
    HttpClient client(loop);
    co_return co_await client.get(local.url("/stall"), {}, {}, milliseconds(200));
  });
  // The message goes on with the measured milliseconds, which vary from run to run, so only the
  // text around them is compared.
  EXPECT_THAT(message, StartsWith("Operation timed out after "));
  EXPECT_THAT(message, HasSubstr("with 0 bytes received"));
}

TEST(HttpClient, an_unreachable_server_gives_curls_error_text) {
  int closed_port = 0;
  {
    // Started only to obtain a port number. The server is destroyed at the end of this block,
    // which leaves nothing listening on that port when the client connects.
    LocalServer gone;
    gone.start();
    closed_port = gone.port();
  }
  std::string message = error_of([&](EventLoop& loop) -> Awaitable<HttpResponse> {
    HttpClient client(loop);
    co_return co_await client.get("http://127.0.0.1:" + std::to_string(closed_port) + "/");
  });
  // Only the start is compared; what libcurl writes after the port is left open.
  EXPECT_THAT(message,
              StartsWith("Failed to connect to 127.0.0.1 port " + std::to_string(closed_port)));
}

TEST(HttpClient, a_body_over_the_cap_is_an_error_whether_or_not_its_length_is_announced) {
  LocalServer local;
  local.server().Get(
      R"(/sized/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        // set_content knows the whole body, so the answer announces its size in Content-Length
        // before any of it is sent.
        response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "text/plain");
      });
  local.server().Get(R"(/chunked/(\d+))", [](const httplib::Request& request,
                                             httplib::Response& response) {
    auto size = std::stoul(request.matches[1]);
    // A chunked answer carries no total length, so the client can notice the excess only by
    // counting what arrives. `size` is captured by value because the provider runs after this
    // handler has returned.
    response.set_chunked_content_provider("text/plain", [size](size_t, httplib::DataSink& sink) {
      // Several chunks, so that the cap is crossed part-way through.
      std::string chunk(100, 'x');
      // For 1001 this writes ten chunks of 100 bytes and then one of min(100, 1001 - 1000) = 1
      // byte, so the last byte alone crosses the cap.
      for (size_t sent = 0; sent < size; sent += chunk.size())
        sink.write(chunk.data(), std::min(chunk.size(), size - sent));
      sink.done();
      return true;
    });
  });
  local.start();

  struct Case {
    std::string path;
    bool fits;
  };
  const Case cases[] = {
      {"/sized/1000", true},
      {"/sized/1001", false},
      {"/chunked/1000", true},
      {"/chunked/1001", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string outcome;
    run([&](EventLoop& loop) -> Awaitable<void> {
      HttpClientOptions options;
      // The cap is inclusive: a body of exactly 1000 bytes passes and one of 1001 fails.
      options.max_body_bytes = 1000;
      HttpClient client(loop, options);
      try {
        HttpResponse response = co_await client.get(local.url(c.path));
        outcome = std::to_string(response.body.size()) + " bytes";
      } catch (const HttpError& error) {
        outcome = error.what();
      }
    });
    EXPECT_EQ(outcome, c.fits ? "1000 bytes" : "Response body larger than 1000 bytes");
  }
}

TEST(HttpClient, a_body_that_breaks_off_after_the_headers_is_kept_only_when_asked) {
  // Announces 100 bytes but sends the 5 of "short" and closes, which leaves the 95 that the error
  // text speaks of.
  const std::string cut_body =
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort";
  const std::string cut_rejection =
      "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\nConnection: "
      "close\r\n\r\nshort";
  struct Case {
    std::string answer;
    bool keep;
    std::string outcome;  // the status and body, or the error
  };
  const std::vector<Case> cases = {
      {cut_body, true, "200 short, broken: transfer closed with 95 bytes remaining to read"},
      {cut_body, false, "error: transfer closed with 95 bytes remaining to read"},
      // Whatever the status: what to make of it is the caller's.
      {cut_rejection, true, "500 short, broken: transfer closed with 95 bytes remaining to read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer + (c.keep ? " (kept)" : ""));
    // Made anew for each case, because it answers a single request.
    RawCaptureServer raw(c.answer);
    std::string outcome;
    run([&](EventLoop& loop) -> Awaitable<void> {
      HttpClientOptions options;
      options.keep_broken_bodies = c.keep;
      HttpClient client(loop, options);
      try {
        HttpResponse response = co_await client.get(raw.url("/"));
        // A kept body comes with the transfer's error in broken_body; "(no)" would show that the
        // response was passed off as whole.
        outcome = std::to_string(response.status) + " " + response.body +
                  ", broken: " + response.broken_body.value_or("(no)");
      } catch (const HttpError& error) {
        outcome = std::string("error: ") + error.what();
      }
    });
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(HttpClient, cancelling_a_request_removes_its_transfer_at_once_and_nothing_else) {
  // Atomic because the handlers touch these flags on the server's threads while the loop's thread
  // uses them too.
  std::atomic<bool> hanging_request_arrived{false};
  std::atomic<bool> release_sibling{false};
  LocalServer local;
  local.server().Get("/hang", [&](const httplib::Request&, httplib::Response&) {
    hanging_request_arrived = true;
    local.hold_for(std::chrono::seconds(30));
  });
  local.server().Get("/sibling", [&](const httplib::Request&, httplib::Response& response) {
    // Gives up after 500 waits of 10 ms, about five seconds, so a failure before the release
    // cannot block the server for good.
    for (int i = 0; i < 500 && !release_sibling; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    response.set_content("sibling done", "text/plain");
  });
  local.server().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("fine", "text/plain");
  });
  local.start();

  bool cancelled = false;
  size_t in_flight_before_cancel = 0;
  // A count that cannot come about here, so the check below also fails when the handler for
  // Cancelled never runs.
  size_t in_flight_after_cancel = 99;
  std::string cleanup_body;
  std::string sibling_body;
  bool task_reports_cancelled = false;
  run([&](EventLoop& loop) -> Awaitable<void> {
    HttpClient client(loop);
    // This lambda and `sibling` are named locals, so they outlive the tasks started from them,
    // whose coroutines reach their captures through the lambda objects.
    auto hang = [&]() -> Awaitable<void> {
      try {
        (void)co_await client.get(local.url("/hang"));
      } catch (const Cancelled&) {
        cancelled = true;
        // Must be read before the clean-up request below starts, as that adds a transfer of its
        // own. At this point only the sibling's may be left.
        in_flight_after_cancel = client.transfers_in_flight();
      }
      // Clean-up after a cancellation may still talk to the server through the same client.
      HttpResponse response = co_await client.get(local.url("/ok"));
      cleanup_body = response.body;
      // Ends the task with Cancelled once its clean-up is done, so that it counts as cancelled and
      // not as completed normally.
      throw Cancelled();
    };
    auto sibling = [&]() -> Awaitable<std::string> {
      HttpResponse response = co_await client.get(local.url("/sibling"));
      co_return response.body;
    };
    auto hanging_task = quarn::runtime::spawn(loop, hang());
    auto sibling_task = quarn::runtime::spawn(loop, sibling());
    // Sleeping on the loop lets both spawned tasks run. Cancelling waits for the request to reach
    // the server, so that a transfer in progress is what gets removed; the wait is limited to
    // about five seconds.
    for (int i = 0; i < 500 && !hanging_request_arrived; ++i)
      co_await quarn::runtime::sleep_for(0.01);
    in_flight_before_cancel = client.transfers_in_flight();
    hanging_task.cancel();
    // Covers the clean-up request as well, so cleanup_body is set by the time this returns.
    co_await hanging_task.wait_finished();
    task_reports_cancelled = hanging_task.cancelled();
    // Released only now: had the sibling been answered earlier, its transfer could have ended and
    // the count after the cancellation would not be 1.
    release_sibling = true;
    sibling_body = co_await sibling_task.join();
  });

  EXPECT_EQ(in_flight_before_cancel, 2u);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(in_flight_after_cancel, 1u);  // the sibling's
  EXPECT_EQ(cleanup_body, "fine");
  EXPECT_TRUE(task_reports_cancelled);
  EXPECT_EQ(sibling_body, "sibling done");
}

TEST(HttpClient, requests_on_one_client_run_at_the_same_time) {
  // Each request is answered only once all of them have reached the server, which a client
  // that sent them one after the other never achieves.
  constexpr int count = 4;
  // Guards `arrived`, which the handlers of all four requests change on the server's threads.
  std::mutex mutex;
  std::condition_variable all_arrived;
  int arrived = 0;
  LocalServer local;
  local.server().Get(
      R"(/gather/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        ++arrived;
        all_arrived.notify_all();
        // wait_for returns the condition's value, so it gives false if fewer than four requests
        // have arrived after ten seconds. The answer then says "alone" and the test fails without
        // hanging.
        bool together =
            all_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= count; });
        response.set_content((together ? "together " : "alone ") + request.matches[1].str(),
                             "text/plain");
      });
  local.start();

  std::vector<std::string> bodies;
  run([&](EventLoop& loop) -> Awaitable<void> {
    HttpClient client(loop);
    // Takes `i` by value, so each coroutine keeps its own number while the loop that starts them
    // moves on.
    auto fetch = [&](int i) -> Awaitable<std::string> {
      HttpResponse response = co_await client.get(local.url("/gather/" + std::to_string(i)));
      co_return response.body;
    };
    std::vector<quarn::runtime::Task<std::string>> tasks;
    // All four are started before the first is joined; joining inside this loop would send them
    // one after another, and none would see the others arrive.
    for (int i = 0; i < count; ++i) tasks.push_back(quarn::runtime::spawn(loop, fetch(i)));
    // Joins in starting order, so the bodies line up with the expected list whichever answer comes
    // first.
    for (auto& task : tasks) bodies.push_back(co_await task.join());
  });

  EXPECT_EQ(bodies,
            (std::vector<std::string>{"together 0", "together 1", "together 2", "together 3"}));
}

TEST(HttpClient, requests_one_after_another_reuse_the_pooled_connection) {
  std::vector<int> client_ports;
  LocalServer local;
  local.server().Get("/port", [&](const httplib::Request& request, httplib::Response& response) {
    // The client's port tells connections apart: a new connection would normally come from another
    // port, a reused one keeps it.
    client_ports.push_back(request.remote_port);
    response.set_content("ok", "text/plain");
  });
  local.start();

  run([&](EventLoop& loop) -> Awaitable<void> {
    HttpClient client(loop);
    // Each request is awaited before the next starts, so its connection is free again. The one
    // client must serve all three, since the pool is expected to live with it.
    for (int i = 0; i < 3; ++i) (void)co_await client.get(local.url("/port"));
  });

  ASSERT_EQ(client_ports.size(), 3u);
  EXPECT_EQ(client_ports[1], client_ports[0]);
  EXPECT_EQ(client_ports[2], client_ports[0]);
}

TEST(HttpClient, tls_server_is_verified_against_the_configured_ca) {
  LocalTlsServer trusted;
  trusted.server().Get("/secure", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secret", "text/plain");
  });
  trusted.start();
  // Serves the same path as the first server, so that its certificate is what makes the
  // difference.
  LocalTlsServer stranger;
  stranger.server().Get("/secure", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("should not be read", "text/plain");
  });
  stranger.start();

  HttpClientOptions options;
  // Only the first server's CA is configured; the second server's certificate does not lead back
  // to it.
  options.ca_file = trusted.ca_file();
  // By address and by name: the certificate names both.
  for (std::string url : {trusted.url("/secure"),
                          "https://localhost:" + std::to_string(trusted.port()) + "/secure"}) {
    SCOPED_TRACE(url);
    HttpResponse response;
    run([&](EventLoop& loop) -> Awaitable<void> {
      HttpClient client(loop, options);
      response = co_await client.get(url);
    });
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "secret");
  }

  // Verification fails during the TLS handshake, before any HTTP is exchanged, so the request ends
  // in an error and not in a response.
  EXPECT_EQ(error_of([&](EventLoop& loop) -> Awaitable<HttpResponse> {
              HttpClient client(loop, options);
              co_return co_await client.get(stranger.url("/secure"));
            }),
            "SSL certificate problem: unable to get local issuer certificate");
}
