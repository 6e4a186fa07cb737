/*
 * Drives the uploader against local TLS servers and checks the request sent, the result returned,
 * the counters and the log lines. `RawTlsCaptureServer` serves where the exact bytes matter or an
 * answer must break off, `LocalTlsServer` where a handler decides the answer. Log output has two
 * outlets: the sink passed to the uploader, read through `LineCapture`, and standard error, which
 * takes the rejections the service answered in full. An uploader has to be opened on the running
 * loop before an upload and closed on it afterwards; `upload_once` does this for the tests that
 * need a single upload.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "RawTlsCaptureServer.h"
#include "UploadTestSupport.h"
#include "runtime/Clock.h"
#include "runtime/Errors.h"
#include "runtime/Task.h"
#include "support/LocalTlsServer.h"
#include "upload/AsyncUploader.h"
#include "upload/UploaderOptions.h"

using namespace quarn;
using namespace quarn::upload;
using quarn::runtime::Awaitable;
using quarn::test_support::LocalTlsServer;
using quarn::test_support::RawTlsCaptureServer;
using quarn::upload_test::LineCapture;
using quarn::upload_test::run;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

// The group captures the collection's path segment, which the token test reads as `matches[1]` to
// choose its answer.
constexpr const char* upload_route = R"(/api/v1/collection/([^/]+)/upload)";

// `ca_file` names the authority the client trusts, which lets the test servers' own certificates
// pass verification. Tests that never connect pass a dummy name.
UploaderOptions options_for(const std::string& base_url, const std::string& ca_file) {
  UploaderOptions options;
  options.base_url = base_url;
  options.http.ca_file = ca_file;
  return options;
}

// One upload of `url` through a fresh, opened uploader; returns its result.
UploadResult upload_once(AsyncUploader& uploader, const std::string& url,
                         const std::string& content = "<html>page</html>") {
  // Opening takes the loop that `run` hands over, so open, upload and close all happen inside the
  // coroutine. The uploader itself outlives it, and the caller can still read its counters.
  UploadResult result;
  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    uploader.open(loop);
    result = co_await uploader.upload_html(url, content);
    uploader.close();
  });
  return result;
}

// The multipart body with its random boundary replaced by "BOUNDARY".
std::string with_fixed_boundary(const std::string& request, std::string* body) {
  const std::string marker = "boundary=";
  auto at = request.find(marker);
  // Without a boundary the request comes back unchanged and `*body` is left untouched.
  if (at == std::string::npos) return request;
  auto end = request.find("\r\n", at);
  std::string boundary = request.substr(at + marker.size(), end - at - marker.size());
  std::string fixed = request;
  // The search resumes 8 characters on, the length of "BOUNDARY", and so steps over the text just
  // put in.
  for (auto found = fixed.find(boundary); found != std::string::npos;
       found = fixed.find(boundary, found + 8)) {
    fixed.replace(found, boundary.size(), "BOUNDARY");
  }
  *body = fixed.substr(fixed.find("\r\n\r\n") + 4);
  // The boundary is replaced in the header as well as in the body, so callers can compare the
  // Content-Type line too.
  return fixed;
}

}  // namespace

// Escapes are decoded first, and then each character, not each byte, that is no ASCII letter or
// digit becomes one underscore. In "r%C3%A9sum%C3%A9" the pair C3 A9 is a single letter, which
// gives "r_sum_" and not "r__sum__". Broken escapes stay as text: "a%4" keeps its "4" and only the
// "%" turns into an underscore.
TEST(SanitizeFilename, decodes_escapes_then_keeps_only_ascii_letters_and_digits) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"index2024", "index2024"},
      {"list?page=2", "list_page_2"},
      {"r%C3%A9sum%C3%A9", "r_sum_"},
      {"%41%62c", "Abc"},
      {"caf\xC3\xA9", "caf_"},  // a raw non-ASCII letter is one character
      {"%F0%9F%98%80x", "_x"},  // beyond the BMP: still one character
      {"100%", "100_"},         // "%" at the end
      {"a%zz", "a_zz"},         // "%" not followed by two hex digits
      {"a%4", "a_4"},
      {"a+b c", "a_b_c"},  // "+" is not a space here
      {"%C3%28", "__"},    // a malformed sequence: U+FFFD, then "("
      {"%E2%82", "_"},     // a cut-off sequence: one U+FFFD
      {"%FF%FE", "__"},    // two invalid bytes: two U+FFFD
      {"page.html#top", "page_html_top"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsyncUploader::sanitize_filename(c.input), c.expected) << "input: " << c.input;
  }
}

// The text is not parsed as a URL, so a slash inside the query counts as well: "a?next=/b/c" gives
// "c". Escapes are left as they are here; decoding them is the job of `sanitize_filename`.
TEST(PageName, is_everything_after_the_last_slash_of_the_url_text) {
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://site.example/", ""},
      {"https://site.example/docs/list?page=2", "list?page=2"},
      {"https://site.example/a?next=/b/c", "c"},
      {"https://site.example/r%C3%A9sum%C3%A9", "r%C3%A9sum%C3%A9"},
      {"no-slash-at-all", "no-slash-at-all"},
  };
  for (const auto& c : cases) EXPECT_EQ(AsyncUploader::page_name(c.url), c.expected) << c.url;
}

TEST(AsyncUploader, sends_the_multipart_form_byte_for_byte) {
  RawTlsCaptureServer server;
  LineCapture out;
  // The arguments are the bearer token, the collection identifier used in the path, the collection
  // name shown in log lines, the number of uploads allowed at once, the options and the sink for
  // log lines.
  AsyncUploader uploader("tok-123", "ns-7", "Docs", 10,
                         options_for(server.base_url(), server.ca_file()), out.sink());
  // The accented letter appears both escaped and as raw UTF-8, followed by a character beyond the
  // BMP, because the file name, the JSON and the log line each treat these differently.
  const std::string url =
      "https://site.example/docs/r%C3%A9sum%C3%A9?x=1&y=\xC3\xA9\xF0\x9F\x98\x80";
  const std::string content = "<html><body>caf\xC3\xA9 \xE2\x82\xAC</body></html>";

  UploadResult result = upload_once(uploader, url, content);

  std::string body;
  std::string request = with_fixed_boundary(server.request(), &body);
  EXPECT_THAT(request,
              StartsWith("POST /api/v1/collection/ns-7/upload?option=FILE_CHECKSUM HTTP/1.1\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nAuthorization: Bearer tok-123\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nUser-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)"
                                 "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/129.0.0.0 "
                                 "Safari/537.36\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nContent-Type: multipart/form-data; boundary=BOUNDARY\r\n"));
  EXPECT_EQ(body,
            "--BOUNDARY\r\n"
            "Content-Disposition: form-data; name=\"documents\"; filename=\"r_sum__x_1_y___\"\r\n"
            "Content-Type: text/html\r\n"
            "\r\n"
            "<html><body>caf\xC3\xA9 \xE2\x82\xAC</body></html>\r\n"
            "--BOUNDARY\r\n"
            "Content-Disposition: form-data; name=\"html_links\"\r\n"
            "\r\n"
            "{\"r_sum__x_1_y___\": "
            "\"https://site.example/docs/r%C3%A9sum%C3%A9?x=1&y=\\u00e9\\ud83d\\ude00\"}\r\n"
            "--BOUNDARY--\r\n");
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.status_code, 200);
  EXPECT_EQ(result.url, url);
  EXPECT_EQ(result.error_message, std::nullopt);
  // The log line shows the page name as it stands in the URL, not the sanitized one, and the space
  // at its end is part of the text.
  EXPECT_THAT(out.lines(),
              ElementsAre("Successfully uploaded r%C3%A9sum%C3%A9?x=1&y=\xC3\xA9\xF0\x9F\x98\x80 "
                          "to collection 'Docs' "));
}

// A URL ending in a slash has an empty page name. The upload still goes ahead, with "" as both
// file name and JSON key, and the log line shows two spaces where the name would be.
TEST(AsyncUploader, uploads_a_site_root_under_an_empty_name) {
  RawTlsCaptureServer server;
  LineCapture out;
  AsyncUploader uploader("tok", "ns", "Docs", 10, options_for(server.base_url(), server.ca_file()),
                         out.sink());

  upload_once(uploader, "https://site.example/");

  std::string body;
  with_fixed_boundary(server.request(), &body);
  EXPECT_THAT(body, HasSubstr("name=\"documents\"; filename=\"\"\r\n"));
  EXPECT_THAT(body, HasSubstr("\r\n\r\n{\"\": \"https://site.example/\"}\r\n"));
  EXPECT_THAT(out.lines(), ElementsAre("Successfully uploaded  to collection 'Docs' "));
}

// Letters, digits and "-", "_", ".", "~" stay, and other characters are escaped. An identifier
// that is just "." or ".." has its dots escaped too, since a path segment of that form would be
// resolved away. The "%" of "50%2F" becomes "%25", so decoding once gives the identifier back.
TEST(AsyncUploader, writes_the_collection_identifier_as_one_path_segment) {
  struct Case {
    const char* namespace_id;
    const char* path;
  };
  const Case cases[] = {
      {"ns-1_a.b~c", "/api/v1/collection/ns-1_a.b~c/upload?option=FILE_CHECKSUM"},
      {"../../admin", "/api/v1/collection/..%2F..%2Fadmin/upload?option=FILE_CHECKSUM"},
      {"..", "/api/v1/collection/%2E%2E/upload?option=FILE_CHECKSUM"},
      {".", "/api/v1/collection/%2E/upload?option=FILE_CHECKSUM"},
      {"a/b?c#d", "/api/v1/collection/a%2Fb%3Fc%23d/upload?option=FILE_CHECKSUM"},
      {"50%2F", "/api/v1/collection/50%252F/upload?option=FILE_CHECKSUM"},
      {"", "/api/v1/collection//upload?option=FILE_CHECKSUM"},
  };
  // `api_url` can be read without opening the uploader, so no server is needed for these cases.
  for (const auto& c : cases) {
    AsyncUploader uploader("t", c.namespace_id, std::nullopt, 1,
                           options_for("https://api.example", "unused"));
    EXPECT_EQ(uploader.api_url(), std::string("https://api.example") + c.path) << c.namespace_id;
  }

  // What the service receives for a crafted identifier: the request path stays the upload's.
  RawTlsCaptureServer server;
  LineCapture out;
  AsyncUploader uploader("t", "../x?y#z", std::nullopt, 1,
                         options_for(server.base_url(), server.ca_file()), out.sink());
  upload_once(uploader, "https://site.example/p");
  EXPECT_THAT(server.request(),
              StartsWith("POST /api/v1/collection/..%2Fx%3Fy%23z/upload?option=FILE_CHECKSUM "));
}

// Only 200 counts as success here: 201 is reported as a failure like 500. A success is written to
// the sink, while a rejection with a readable answer goes to standard error and leaves the sink
// empty.
TEST(AsyncUploader, counts_and_reports_each_answer_status) {
  struct Case {
    int status;
    bool success;
    std::vector<std::string> relay_lines;
    std::string console;
  };
  const std::vector<Case> cases = {
      {200, true, {"Successfully uploaded page.html to collection 'Docs' "}, ""},
      {201, false, {}, "ERROR:crawler.startup:File page.html upload failed: 201 answer 201\n"},
      {500, false, {}, "ERROR:crawler.startup:File page.html upload failed: 500 answer 500\n"},
  };
  for (const auto& c : cases) {
    LocalTlsServer server;
    server.server().Post(upload_route, [&](const httplib::Request&, httplib::Response& response) {
      response.status = c.status;
      response.set_content("answer " + std::to_string(c.status), "text/plain");
    });
    server.start();
    LineCapture out;
    AsyncUploader uploader("tok", "ns", "Docs", 10, options_for(server.url(""), server.ca_file()),
                           out.sink());

    // Capture begins just before the upload and ends right after it, so `console` holds what this
    // one upload wrote.
    testing::internal::CaptureStderr();
    UploadResult result = upload_once(uploader, "https://site.example/page.html");
    std::string console = testing::internal::GetCapturedStderr();

    SCOPED_TRACE("status " + std::to_string(c.status));
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.status_code, c.status);
    // The answer's body becomes the error message of a rejection; a success carries none, although
    // the service sent a body there too.
    EXPECT_EQ(result.error_message,
              c.success ? std::nullopt
                        : std::optional<std::string>("answer " + std::to_string(c.status)));
    EXPECT_EQ(out.lines(), c.relay_lines);
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(uploader.upload_stats().successful, c.success ? 1 : 0);
    EXPECT_EQ(uploader.upload_stats().failed, c.success ? 0 : 1);
    EXPECT_EQ(uploader.upload_stats().total_attempted, 1);
  }
}

TEST(AsyncUploader, a_long_answer_is_cut_and_never_turns_a_success_into_a_failure) {
  // 4096 bytes over the limit, so the answer has to be cut for either status.
  const std::string long_body(AsyncUploader::max_answer_bytes + 4096, 'x');
  for (int status : {200, 500}) {
    SCOPED_TRACE("status " + std::to_string(status));
    LocalTlsServer server;
    server.server().Post(upload_route, [&](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(long_body, "text/plain");
    });
    server.start();
    LineCapture out;
    AsyncUploader uploader("tok", "ns", "Docs", 10, options_for(server.url(""), server.ca_file()),
                           out.sink());
    testing::internal::CaptureStderr();
    UploadResult result = upload_once(uploader, "https://site.example/page.html");
    // The text is dropped: capturing it only keeps the very long error line out of the test's
    // output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.success, status == 200);
    EXPECT_EQ(result.status_code, status);
    if (status != 200) {
      // The message is the answer's first `max_answer_bytes` bytes, with no mark added where it
      // was cut.
      EXPECT_EQ(result.error_message, long_body.substr(0, AsyncUploader::max_answer_bytes));
    }
    EXPECT_EQ(uploader.upload_stats().successful, status == 200 ? 1 : 0);
  }
}

TEST(AsyncUploader, a_success_whose_answer_breaks_off_is_still_a_success) {
  // The service took the page and said so; only the rest of its answer never came.
  RawTlsCaptureServer raw(
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
  // The answer above announces 100 bytes of body and carries only the five of "short".
  LineCapture out;
  AsyncUploader uploader("tok", "ns", "Docs", 10, options_for(raw.base_url(), raw.ca_file()),
                         out.sink());
  testing::internal::CaptureStderr();
  UploadResult result = upload_once(uploader, "https://site.example/page.html");
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.status_code, 200);
  EXPECT_EQ(result.error_message, std::nullopt);
  EXPECT_THAT(out.lines(), ElementsAre("Successfully uploaded page.html to collection 'Docs' "));
  EXPECT_EQ(console, "");
  EXPECT_EQ(uploader.upload_stats().successful, 1);
  EXPECT_EQ(uploader.upload_stats().failed, 0);
}

// In these cases the result has no status code, and the failure goes to the sink instead of
// standard error. That holds even for the rejection: its 500 did arrive, but with the body cut
// short it is treated as no answer, the opposite of a 200 that breaks off.
TEST(AsyncUploader, reports_a_failure_without_an_answer_in_the_window) {
  enum class Fault { Unreachable, UnreadableRejectionBody, UnknownAuthority };
  const std::pair<Fault, const char*> cases[] = {
      {Fault::Unreachable, "unreachable service"},
      {Fault::UnreadableRejectionBody, "a rejection whose body is cut short"},
      {Fault::UnknownAuthority, "a certificate from an authority the client does not trust"},
  };
  LocalTlsServer stranger;  // its authority signed nothing the raw server holds
  for (const auto& [fault, name] : cases) {
    SCOPED_TRACE(name);
    RawTlsCaptureServer raw(
        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\nConnection: "
        "close\r\n\r\nshort");
    std::string base_url =
        fault == Fault::Unreachable ? upload_test::unreachable_base_url() : raw.base_url();
    // Trusting the stranger's authority makes verification of the raw server's certificate fail,
    // so that case ends in the TLS handshake.
    std::string ca_file = fault == Fault::UnknownAuthority ? stranger.ca_file() : raw.ca_file();
    LineCapture out;
    AsyncUploader uploader("tok", "ns", "Docs", 10, options_for(base_url, ca_file), out.sink());

    testing::internal::CaptureStderr();
    UploadResult result = upload_once(uploader, "https://site.example/page.html");
    std::string console = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.status_code, std::nullopt);
    ASSERT_TRUE(result.error_message.has_value());
    // The wording depends on the TLS and network layers, so the test asks only for some text and
    // for the same text in the log line.
    EXPECT_THAT(*result.error_message, Not(IsEmpty()));
    EXPECT_THAT(out.lines(), ElementsAre("Failed to upload content of "
                                         "https://site.example/page.html: " +
                                         *result.error_message));
    EXPECT_EQ(console, "");
    EXPECT_EQ(uploader.upload_stats().successful, 0);
    EXPECT_EQ(uploader.upload_stats().failed, 1);
    EXPECT_EQ(uploader.upload_stats().total_attempted, 1);
  }
}

TEST(AsyncUploader, refuses_to_upload_while_its_scope_is_closed) {
  LineCapture out;
  AsyncUploader uploader("tok", "ns", "Docs", 10, options_for("https://127.0.0.1:1", "unused"),
                         out.sink());
  UploadResult result;
  // Written out instead of calling `upload_once`, which would open the uploader first.
  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    result = co_await uploader.upload_html("https://site.example/a", "<html></html>");
  });
  EXPECT_EQ(result.error_message, "the uploader is not open");
  EXPECT_THAT(
      out.lines(),
      ElementsAre("Failed to upload content of https://site.example/a: the uploader is not open"));
  // A refused upload is counted as failed, as one that broke on the network would be.
  EXPECT_EQ(uploader.upload_stats().failed, 1);
}

// The service address comes from the environment, read on first use in this process: a value
// without TLS fails each upload with its reason and never the uploader's construction.
TEST(AsyncUploader, a_service_address_without_tls_fails_each_upload_with_its_reason) {
  ::setenv("QUARN_BASE_URL", "http://127.0.0.1:1", 1);
  LineCapture out;
  UploaderOptions options;  // no address of its own
  AsyncUploader uploader("tok", "ns", "Docs", 10, options, out.sink());
  UploadResult result = upload_once(uploader, "https://site.example/a");
  ::unsetenv("QUARN_BASE_URL");
  // The address is judged when an upload runs: the constructor and `open` above went through, and
  // the reason arrives in the result.
  EXPECT_EQ(result.error_message, "QUARN_BASE_URL must be an https:// address");
  EXPECT_THAT(out.lines(), ElementsAre("Failed to upload content of https://site.example/a: "
                                       "QUARN_BASE_URL must be an https:// address"));
  EXPECT_EQ(uploader.upload_stats().failed, 1);
}

TEST(AsyncUploader, never_runs_more_uploads_at_once_than_it_has_permits) {
  std::atomic<int> active{0};
  std::atomic<int> peak{0};
  LocalTlsServer server;
  server.server().Post(upload_route, [&](const httplib::Request&, httplib::Response& response) {
    int now = ++active;
    // Raises `peak` to `now` unless another handler has already recorded as much. A failed
    // exchange reloads `seen`, so the comparison is made again with the current value.
    for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    // Each request is held long enough for the others under way to overlap with it; instant
    // answers could leave the peak below the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    --active;
    response.set_content("ok", "text/plain");
  });
  server.start();
  LineCapture out;
  AsyncUploader uploader("tok", "ns", "Docs", 3, options_for(server.url(""), server.ca_file()),
                         out.sink());

  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    uploader.open(loop);
    // All nine uploads are started at once on one uploader with three permits, so six of them have
    // to wait their turn.
    std::vector<runtime::Task<UploadResult>> uploads;
    for (int i = 0; i < 9; ++i) {
      uploads.push_back(runtime::spawn(
          loop,
          uploader.upload_html("https://site.example/p" + std::to_string(i), "<html></html>")));
    }
    // Every upload is joined before `close`, because they all share the uploader's open scope.
    for (auto& upload : uploads) (void)co_await upload.join();
    uploader.close();
  });

  // Exactly 3: more would break the limit, and fewer would mean that permits went unused.
  EXPECT_EQ(peak.load(), 3);
  EXPECT_EQ(uploader.upload_stats().successful, 9);
  EXPECT_EQ(uploader.upload_stats().total_attempted, 9);
  // Each finished upload gave its permit back.
  EXPECT_EQ(uploader.permits_available(), 3u);
}

TEST(AsyncUploader, a_cancelled_upload_counts_as_attempted_only_and_passes_the_cancellation_on) {
  std::atomic<bool> arrived{false};
  LocalTlsServer server;
  server.server().Post(upload_route, [&](const httplib::Request&, httplib::Response& response) {
    arrived = true;
    // Longer than the roughly five seconds the test waits below, so the upload is still without an
    // answer when it is cancelled.
    server.hold_for(std::chrono::seconds(10));
    response.set_content("late", "text/plain");
  });
  server.start();
  LineCapture out;
  AsyncUploader uploader("tok", "ns", "Docs", 2, options_for(server.url(""), server.ca_file()),
                         out.sink());
  bool cancelled = false;

  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    uploader.open(loop);
    auto upload =
        runtime::spawn(loop, uploader.upload_html("https://site.example/p", "<html></html>"));
    // Waits up to 500 times 0.01 seconds for the request to reach the server. The wait is a
    // coroutine sleep because the upload runs on this same loop and a blocking one would stop it.
    for (int i = 0; i < 500 && !arrived; ++i) co_await runtime::sleep_for(0.01);
    upload.cancel();
    try {
      (void)co_await upload.join();
    } catch (const runtime::Cancelled&) {
      // Joining rethrows the cancellation, which shows that the uploader did not turn it into a
      // failed result.
      cancelled = true;
    }
    uploader.close();
  });

  EXPECT_TRUE(arrived);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(uploader.upload_stats().successful, 0);
  EXPECT_EQ(uploader.upload_stats().failed, 0);
  // The attempt is counted although it ends as neither success nor failure, so `successful` and
  // `failed` need not add up to `total_attempted`.
  EXPECT_EQ(uploader.upload_stats().total_attempted, 1);
  // The permit comes back on cancellation too; otherwise each cancelled upload would lower the
  // limit for good.
  EXPECT_EQ(uploader.permits_available(), 2u);
  EXPECT_THAT(out.lines(), IsEmpty());
}

TEST(AsyncUploader, never_writes_the_token_to_a_log_line) {
  const std::string token = "s3cr3t-t0ken";
  LocalTlsServer server;
  // A careless service that echoes the request's credentials in its answers.
  server.server().Post(
      upload_route, [&](const httplib::Request& request, httplib::Response& response) {
        // The collection "ok" is accepted and any other is rejected, so the attempt's identifier
        // picks the branch.
        response.status = request.matches[1] == "ok" ? 200 : 401;
        response.set_content("bad credentials: " + request.get_header_value("Authorization"),
                             "text/plain");
      });
  server.start();
  LineCapture out;
  std::vector<std::string> console;

  struct Attempt {
    std::string base_url;
    std::string collection;
    std::string page;
  };
  // One attempt for each kind of log line: success, rejection with an answer, and failure without
  // one. The token also sits in the collection name each time and in two of the page addresses, so
  // it can reach a line by more ways than the echoed header.
  const std::vector<Attempt> attempts = {
      {server.url(""), "ok", "https://site.example/" + token},
      {server.url(""), "denied", "https://site.example/page"},
      {upload_test::unreachable_base_url(), "ok", "https://site.example/?k=" + token},
  };
  for (const auto& attempt : attempts) {
    AsyncUploader uploader(token, attempt.collection, "Docs " + token, 10,
                           options_for(attempt.base_url, server.ca_file()), out.sink());
    testing::internal::CaptureStderr();
    upload_once(uploader, attempt.page);
    console.push_back(testing::internal::GetCapturedStderr());
  }

  std::vector<std::string> lines = out.lines();
  lines.insert(lines.end(), console.begin(), console.end());
  // The success and the unreachable service write to the sink, while the rejection goes to
  // standard error and is found in `console[1]`. The count makes sure that the final loop has real
  // lines to look at.
  ASSERT_EQ(out.lines().size(), 2u);
  // The token is replaced by "[token]" and the rest of the answer is kept, so the line still tells
  // why the upload failed.
  EXPECT_EQ(console[1],
            "ERROR:crawler.startup:File page upload failed: 401 bad credentials: Bearer [token]\n");
  for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr(token)));
}
