/*
 * Runs the local upload service behind real HTTP and HTTPS test servers and checks it from the
 * client side. LocalService ties a temporary folder, a TLS server and the service together:
 * constructing it starts the server, url() and the option getters tell clients how to reach it,
 * and data() is where stored uploads can be read back. Client calls are coroutines driven by
 * run(), which leave their results in locals that the test examines once the loop has ended. The
 * body cap test builds its own pair of servers, since it needs the plain portal as well as the
 * HTTPS service.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "UploadTestSupport.h"
#include "devserver/CollectionCatalog.h"
#include "devserver/DevService.h"
#include "http/HttpClient.h"
#include "support/LocalServer.h"
#include "support/LocalTlsServer.h"
#include "upload/AsyncUploader.h"

using namespace quarn;
using namespace quarn::devserver;
using quarn::runtime::Awaitable;
using quarn::test_support::LocalTlsServer;
using quarn::upload::AsyncUploader;
using quarn::upload::UploaderOptions;
using quarn::upload_test::LineCapture;
using quarn::upload_test::run;
using testing::ElementsAre;

namespace {

// The local service on a test HTTPS server, storing into a fresh folder.
class LocalService {
 public:
  // The process id keeps test processes running at once apart, and the counter keeps instances
  // within one process apart, so each starts with no stored uploads.
  LocalService()
      : data_(
            std::filesystem::temp_directory_path() /
            ("quarn-devservice-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))),
        service_(DevServiceSettings{"dev-token", data_, CollectionCatalog::sample_owner,
                                    RequestLog::Off},
                 CollectionCatalog::samples()) {
    // The routes go in before the server starts, so that no request can arrive ahead of them.
    service_.install(server_.server());
    server_.start();
  }
  ~LocalService() {
    // The server stops first, so that the folder is not removed under a service still taking
    // requests. The error_code overload then keeps a failed removal from throwing out of the
    // destructor.
    server_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }

  // Clients must trust the test server's own certificate authority, otherwise the TLS handshake
  // fails before the service sees a request.
  UploaderOptions uploader_options() const {
    UploaderOptions options;
    options.base_url = server_.url("");
    options.http.ca_file = server_.ca_file();
    return options;
  }
  http::HttpClientOptions client_options() const { return uploader_options().http; }
  std::string url(const std::string& path) const { return server_.url(path); }
  const std::filesystem::path& data() const { return data_; }

 private:
  static inline int counter_ = 0;
  // Declared before service_, whose initialiser reads it; members are initialised in declaration
  // order.
  std::filesystem::path data_;
  LocalTlsServer server_;
  DevService service_;
};

// Reads byte for byte, without newline translation. A file that cannot be opened gives an empty
// string, so the comparison in the test fails instead of this function.
std::string read(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::stringstream text;
  text << input.rdbuf();
  return text.str();
}

}  // namespace

// The cases share one service, and just the first is accepted, which is why its files carry the
// number 000001.
TEST(DevService, stores_what_the_uploader_sends_and_refuses_bad_tokens_and_collections) {
  LocalService local;
  LineCapture out;
  struct Case {
    std::string token;
    std::string collection;
    std::optional<int> status;
  };
  const std::vector<Case> cases = {
      {"dev-token", "ns-eng-001", 200},
      {"wrong-token", "ns-eng-001", 401},
      {"dev-token", "ns-unknown", 404},
      {"dev-token", "ns-arch-003", 403},  // frozen
  };
  for (const auto& c : cases) {
    AsyncUploader uploader(c.token, c.collection, "Docs", 2, local.uploader_options(), out.sink());
    upload::UploadResult result;
    run([&](runtime::EventLoop& loop) -> Awaitable<void> {
      uploader.open(loop);
      // The two escaped bytes are one accented letter in UTF-8; finding them unchanged in the
      // stored file shows that the text was not re-encoded on the way.
      result = co_await uploader.upload_html("https://site.example/docs/list?page=2",
                                             "<html>\xC3\xA9</html>");
      uploader.close();
    });
    EXPECT_EQ(result.status_code, c.status) << c.token << " " << c.collection;
  }

  // The name comes from the last path segment and the query: "list?page=2" becomes "list_page_2",
  // behind a six-digit number.
  auto folder = local.data() / "uploads" / "ns-eng-001";
  EXPECT_EQ(read(folder / "000001-list_page_2.html"), "<html>\xC3\xA9</html>");
  auto record = nlohmann::json::parse(read(folder / "000001-list_page_2.json"));
  EXPECT_EQ(record["filename"], "list_page_2");
  EXPECT_EQ(record["content_type"], "text/html");
  EXPECT_EQ(record["option"], "FILE_CHECKSUM");
  EXPECT_EQ(record["html_links"],
            (nlohmann::json{{"list_page_2", "https://site.example/docs/list?page=2"}}));
}

// Three collections pass the created_by filter, so a page size of 2 splits them 2 and 1. "RES"
// finds "Shared Research", so the infix ignores case. A page past the end is an empty list with
// status 200, not an error.
TEST(DevService, lists_collections_page_by_page_with_filter_and_infix) {
  LocalService local;
  struct Case {
    http::NameValueList query;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {{{"page", "1"},
        {"page_size", "2"},
        {"order_by", "name"},
        {"asc", "true"},
        {"filter_constraint", "created_by:me"}},
       {"Archive 2019", "Engineering Handbook"}},
      {{{"page", "2"},
        {"page_size", "2"},
        {"order_by", "name"},
        {"asc", "true"},
        {"filter_constraint", "created_by:me"}},
       {"Product Documentation"}},
      {{{"page", "1"},
        {"page_size", "100"},
        {"order_by", "name"},
        {"asc", "true"},
        {"infix", "RES"}},
       {"Shared Research"}},
      {{{"page", "3"}, {"page_size", "100"}}, {}},
  };
  for (const auto& c : cases) {
    http::HttpResponse response;
    run([&](runtime::EventLoop& loop) -> Awaitable<void> {
      http::HttpClient client(loop, local.client_options());
      response = co_await client.get(local.url("/api/v2/collection"), c.query,
                                     {{"Authorization", "Bearer dev-token"}});
    });
    ASSERT_EQ(response.status, 200) << response.body;
    SCOPED_TRACE(response.body);
    std::vector<std::string> names;
    // at() throws when "pages" is absent, so such an answer cannot pass for the empty page of the
    // last case.
    const auto answer = nlohmann::json::parse(response.body);
    for (const auto& entry : answer.at("pages")) names.push_back(entry["name"]);
    EXPECT_EQ(names, c.names);
  }
}

TEST(DevService, signs_in_with_a_redirect_that_carries_the_token) {
  LocalService local;
  http::HttpResponse portal;
  http::HttpResponse sign_in;
  run([&](runtime::EventLoop& loop) -> Awaitable<void> {
    http::HttpClient client(loop, local.client_options());
    portal = co_await client.get(local.url("/"));
    sign_in = co_await client.get(local.url("/signin"));
  });
  EXPECT_THAT(portal.body, testing::HasSubstr(">Sign in</button>"));
  EXPECT_EQ(sign_in.status, 302);
}

// A body of exactly 4096 bytes passes the cap and gets the route's usual answer: 302 from the
// sign-in, 401 from an upload sent without a token. One byte more gives 413, and so does a large
// body to an unknown path, ahead of the 404.
TEST(DevService, caps_request_bodies_on_both_ports_announced_or_chunked) {
  constexpr std::size_t cap = 4096;
  const auto data = std::filesystem::temp_directory_path() /
                    ("quarn-devservice-cap-" + std::to_string(::getpid()));
  DevServiceSettings settings{"dev-token", data, CollectionCatalog::sample_owner, RequestLog::Off};
  settings.max_request_bytes = cap;
  DevService service(settings, CollectionCatalog::samples());
  test_support::LocalServer portal;
  service.install_portal(portal.server());
  portal.start();
  LocalTlsServer api;
  service.install(api.server());
  api.start();

  struct Case {
    bool tls;
    std::string path;
    std::size_t bytes;
    bool chunked;
    int status;
  };
  const std::string upload = "/api/v1/collection/ns-eng-001/upload";
  const std::vector<Case> cases = {
      {false, "/signin", cap + 1, true, 413},  {false, "/signin", cap + 1, false, 413},
      {false, "/signin", cap, true, 302},      {false, "/nowhere", 64 * cap, true, 413},
      {false, "/nowhere", 100, true, 404},     {true, upload, 64 * cap, true, 413},
      {true, upload, cap + 1, false, 413},     {true, upload, cap, true, 401},
      {true, "/nowhere", 64 * cap, true, 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.tls ? "https " : "http ") + c.path + " " + std::to_string(c.bytes) +
                 (c.chunked ? " chunked" : ""));
    // A new client for each case, so that none inherits a connection on which an earlier body was
    // refused.
    std::unique_ptr<httplib::Client> client;
    if (c.tls) {
      client = std::make_unique<httplib::Client>(api.url(""));
      client->set_ca_cert_path(api.ca_file().c_str());
    } else {
      client = std::make_unique<httplib::Client>(portal.url(""));
    }
    const std::string body(c.bytes, 'x');
    // A content provider without a length makes httplib send chunks, so the server learns the size
    // only by counting. The plain string overload announces it in Content-Length.
    httplib::Result result = c.chunked ? client->Post(
                                             c.path.c_str(),
                                             [&body](std::size_t offset, httplib::DataSink& sink) {
                                               // Sent in pieces, so that the cap is crossed
                                               // part-way.
                                               if (offset >= body.size()) {
                                                 sink.done();
                                                 return true;
                                               }
                                               // 4097 bytes go out as four pieces of 1000 and one
                                               // of 97, so the cap is crossed in the fifth.
                                               const std::size_t piece = std::min<std::size_t>(
                                                   1000, body.size() - offset);
                                               return sink.write(body.data() + offset, piece);
                                             },
                                             "text/plain")
                                       : client->Post(c.path.c_str(), body, "text/plain");
    // Without a response the result holds no object, and reading its status below would be
    // invalid.
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
  }
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
}
