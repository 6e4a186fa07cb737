#pragma once

#include <httplib.h>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>

#include "devserver/CollectionCatalog.h"
#include "devserver/UploadStore.h"

namespace quarn::devserver {

enum class RequestLog { Off, Stdout };

// The largest upload the indexer makes: one page, which it never takes over 64 MiB (its HTML
// parser's limit), with its html_links field (two texts of at most 2 MiB, the URL's limit) and
// the form's framing.
inline constexpr std::size_t kDefaultMaxRequestBytes = 72u * 1024u * 1024u;

struct DevServiceSettings {
  std::string token = "quarn-dev-token";               // the one bearer token the API accepts
  std::filesystem::path data_directory;                // where uploads are kept
  std::string user = CollectionCatalog::sample_owner;  // who "created_by:me" means
  RequestLog request_log = RequestLog::Stdout;
  // Larger request bodies are answered 413, announced or chunked, on every server installed.
  std::size_t max_request_bytes = kDefaultMaxRequestBytes;
};

// A local stand-in for the Quarn service: the portal sign-in page, the collections listing
// and the page upload, as the indexer uses them, on any httplib server (the executable's own
// HTTPS server, or a test's).
//
// Handlers run on the server's request threads at the same time; the catalog is read-only and
// the store numbers its files atomically, so the only lock guards the request log's lines.
class DevService {
 public:
  static constexpr int max_page_size = 1000;

  DevService(DevServiceSettings settings, CollectionCatalog catalog);
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  // Adds the routes, the body cap and the request log to `server`; call before it starts.
  void install(httplib::Server& server);
  // The sign-in pages alone, for a plain-HTTP server: the visible browser of a sign-in does
  // not trust the authority this server makes, while the indexer's own client is told to.
  // With the body cap and the request log.
  void install_portal(httplib::Server& server);
  // The collections listing and the upload alone, with the body cap and the request log.
  void install_api(httplib::Server& server);

  long long uploads() const { return store_.count(); }
  const std::string& token() const { return settings_.token; }

 private:
  bool authorised(const httplib::Request& request) const;
  void list_collections(const httplib::Request& request, httplib::Response& response) const;
  void upload(const httplib::Request& request, httplib::Response& response);
  void portal(const httplib::Request& request, httplib::Response& response) const;
  void sign_in(const httplib::Request& request, httplib::Response& response) const;
  void signed_in(const httplib::Request& request, httplib::Response& response) const;
  void add_portal_routes(httplib::Server& server);
  void add_api_routes(httplib::Server& server);
  // The cap on request bodies, and the request log: added once, after every route.
  void add_limits_and_log(httplib::Server& server);
  void install_request_log(httplib::Server& server);
  void log_request(const httplib::Request& request, const httplib::Response& response);

  DevServiceSettings settings_;
  CollectionCatalog catalog_;
  UploadStore store_;
  std::mutex log_mutex_;
};

}  // namespace quarn::devserver
