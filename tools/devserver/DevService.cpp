/*
 * Serves a sign-in portal and a collection API through httplib, on one server or on two. Bodies
 * pass through read_bounded, which enforces the size cap before a handler sees them; API handlers
 * then check the bearer token, look the collection up in the catalog and hand uploads to the
 * store. The portal gives out the same token the API expects. Route order matters: the catch-all
 * routes of add_limits_and_log have to be registered after the real ones. Request threads share
 * the catalog read-only and take turns at the log.
 */
#include "devserver/DevService.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "devserver/DevServerError.h"

namespace quarn::devserver {

namespace {

void answer_json(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

// Errors share one shape, an object with a single "detail" text.
void refuse(httplib::Response& response, int status, const std::string& detail) {
  answer_json(response, status, {{"detail", detail}});
}

// A whole number in [low, high], or absent for anything else.
std::optional<int> number_in(const std::string& text, int low, int high) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12a" and an empty text are refused like a number out of
  // range.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// The button posts to /signin, whose redirect carries the token on to the landing page.
constexpr const char* portal_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Quarn portal (local)</title></head>
<body>
<h1>Quarn portal (local)</h1>
<p>This local portal signs every visitor in as the development user.</p>
<form method="post" action="/signin"><button id="sign-in" type="submit">Sign in</button></form>
</body></html>
)";

constexpr const char* signed_in_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Signed in</title></head>
<body><h1>Signed in</h1><p>You may close this window.</p></body></html>
)";

// The request with its body, or its form's parts, read through `reader`; absent after a 413
// when the body is over `cap` bytes, or a 400 when it could not be read. What is over the cap
// is read and dropped rather than left unread, so that the answer reaches a client that is
// still sending.
std::optional<httplib::Request> read_bounded(const httplib::Request& request,
                                             httplib::Response& response,
                                             const httplib::ContentReader& reader,
                                             std::size_t cap) {
  // Copies the headers, parameters and route matches. The matches still point into the original
  // request's path, so the copy must not outlive that request.
  httplib::Request whole = request;
  std::size_t total = 0;
  // One total counts the content of all parts together. With a cap of 10 and two chunks of 6
  // bytes, the first is kept, the second brings the total to 12 and is dropped. Returning true
  // keeps the reader going; false would abort it.
  auto keep = [&total, cap](std::string& into, const char* data, std::size_t length) {
    total += length;
    if (total <= cap) into.append(data, length);
    return true;
  };
  bool read = false;
  if (request.is_multipart_form_data()) {
    // The part whose content is arriving now; the header callback sets it and the data callback
    // appends to it.
    httplib::MultipartFormData* part = nullptr;
    read = reader(
        [&](const httplib::MultipartFormData& header) {
          // The container allows repeated names, so two parts of the same name are both kept, and
          // its elements do not move when more are added.
          part = &whole.files.emplace(header.name, header)->second;
          return true;
        },
        [&](const char* data, std::size_t length) {
          return part == nullptr || keep(part->content, data, length);
        });
  } else {
    read = reader(
        [&](const char* data, std::size_t length) { return keep(whole.body, data, length); });
  }
  // httplib answers an announced length over the cap with 413 before reading anything.
  if (total > cap || response.status == 413) {
    refuse(response, 413, "Request body larger than " + std::to_string(cap) + " bytes");
    return std::nullopt;
  }
  // Tested after the cap, because a length httplib has refused also makes the read fail and would
  // otherwise be reported as 400.
  if (!read) {
    refuse(response, 400, "The request body could not be read");
    return std::nullopt;
  }
  return whole;
}

}  // namespace

// The store is built from settings_, not from the moved-from parameter, so settings_ must be
// declared before store_ in the class.
DevService::DevService(DevServiceSettings settings, CollectionCatalog catalog)
    : settings_(std::move(settings)),
      catalog_(std::move(catalog)),
      store_(settings_.data_directory) {}

// httplib takes the first route that matches, in order of registration, so the limits with their
// catch-all routes come last.
void DevService::install(httplib::Server& server) {
  add_portal_routes(server);
  add_api_routes(server);
  add_limits_and_log(server);
}

void DevService::install_portal(httplib::Server& server) {
  add_portal_routes(server);
  add_limits_and_log(server);
}

void DevService::install_api(httplib::Server& server) {
  add_api_routes(server);
  add_limits_and_log(server);
}

void DevService::add_portal_routes(httplib::Server& server) {
  // The handlers keep a pointer to this object, so it has to outlive every server it is installed
  // on.
  server.Get("/", [this](const auto& request, auto& response) { portal(request, response); });
  server.Get("/signin",
             [this](const auto& request, auto& response) { sign_in(request, response); });
  server.Post("/signin", [this](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) {
    // An absent result means the error answer is already written. The form itself is not used, but
    // reading it here puts it under the cap.
    if (auto whole = read_bounded(request, response, reader, settings_.max_request_bytes))
      sign_in(*whole, response);
  });
  server.Get("/signed-in",
             [this](const auto& request, auto& response) { signed_in(request, response); });
}

void DevService::add_api_routes(httplib::Server& server) {
  server.Get("/api/v2/collection",
             [this](const auto& request, auto& response) { list_collections(request, response); });
  // The identifier may hold anything once the server has decoded the path, "/" included.
  server.Post(R"(/api/v1/collection/(.+)/upload)", [this](const httplib::Request& request,
                                                          httplib::Response& response,
                                                          const httplib::ContentReader& reader) {
    if (auto whole = read_bounded(request, response, reader, settings_.max_request_bytes))
      upload(*whole, response);
  });
}

void DevService::add_limits_and_log(httplib::Server& server) {
  // httplib refuses an announced length over the cap by itself, but reads a chunked body, and
  // the body of a request no route takes, without end: every method that carries a body goes
  // through the counting reader, the routes above first.
  server.set_payload_max_length(settings_.max_request_bytes);
  // The body is read to its end before the 404 and then discarded; a body over the cap keeps its
  // 413.
  auto elsewhere = [this](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader) {
    if (read_bounded(request, response, reader, settings_.max_request_bytes))
      refuse(response, 404, "Not found");
  };
  // Matches every path, so a route for this method registered later would not be reached.
  server.Post(".*", elsewhere);
  server.Put(".*", elsewhere);
  server.Patch(".*", elsewhere);
  server.Delete(".*", elsewhere);
  install_request_log(server);
}

void DevService::install_request_log(httplib::Server& server) {
  if (settings_.request_log == RequestLog::Stdout) {
    server.set_logger(
        [this](const auto& request, const auto& response) { log_request(request, response); });
  }
}

bool DevService::authorised(const httplib::Request& request) const {
  // An exact comparison: a missing header reads as empty text and is refused, and so is "bearer"
  // in lower case.
  return request.get_header_value("Authorization") == "Bearer " + settings_.token;
}

void DevService::list_collections(const httplib::Request& request,
                                  httplib::Response& response) const {
  if (!authorised(request)) return refuse(response, 401, "Invalid or missing token");
  ListingQuery query;
  if (request.has_param("page")) {
    // The upper bound keeps the listing's offset small: 999999 pages of 1000 entries stay below
    // one billion.
    auto page = number_in(request.get_param_value("page"), 1, 1000000);
    if (!page) return refuse(response, 400, "page must be a whole number from 1");
    query.page = *page;
  }
  if (request.has_param("page_size")) {
    auto size = number_in(request.get_param_value("page_size"), 1, max_page_size);
    if (!size) return refuse(response, 400, "page_size must be a whole number from 1 to 1000");
    query.page_size = *size;
  }
  if (request.has_param("order_by") && request.get_param_value("order_by") != "name")
    return refuse(response, 400, "collections can only be ordered by name");
  // Only the exact text "false" reverses the order; an absent parameter means ascending.
  query.ascending = request.get_param_value("asc") != "false";
  if (request.has_param("filter_constraint")) {
    const std::string constraint = request.get_param_value("filter_constraint");
    const std::string prefix = "created_by:";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (constraint.rfind(prefix, 0) != 0) return refuse(response, 400, "unknown filter constraint");
    std::string who = constraint.substr(prefix.size());
    // "created_by:me" stands for the configured user; other names are compared as they are.
    query.created_by = who == "me" ? settings_.user : who;
  }
  if (request.has_param("infix")) query.infix = request.get_param_value("infix");
  answer_json(response, 200, catalog_.list(query));
}

// Refusals come in a fixed order: token (401), unknown collection (404), frozen (403), malformed
// form (400). Nothing is stored until all of them have passed.
void DevService::upload(const httplib::Request& request, httplib::Response& response) {
  if (!authorised(request)) return refuse(response, 401, "Invalid or missing token");
  // The group is greedy and the pattern covers the whole path, so ".../collection/a/upload/upload"
  // gives "a/upload".
  const std::string namespace_id = request.matches[1];
  const nlohmann::json* collection = catalog_.find(namespace_id);
  if (collection == nullptr) return refuse(response, 404, "Collection not found");
  // An entry without is_frozen counts as open.
  if (collection->value("is_frozen", false)) return refuse(response, 403, "Collection is frozen");
  if (!request.is_multipart_form_data() || !request.has_file("documents") ||
      !request.has_file("html_links"))
    return refuse(response, 400, "expected the form fields documents and html_links");
  const auto document = request.get_file_value("documents");
  nlohmann::json links =
      nlohmann::json::parse(request.get_file_value("html_links").content, nullptr, false);
  if (links.is_discarded() || !links.is_object())
    return refuse(response, 400, "html_links must be a JSON object");
  ReceivedPage page{namespace_id,     document.filename, document.content_type,
                    document.content, std::move(links),  request.get_param_value("option")};
  // A failure while storing becomes a 500 with its message instead of leaving the handler as an
  // exception.
  try {
    nlohmann::json record = store_.store(page);
    answer_json(response, 200,
                {{"status", "ok"}, {"filename", page.filename}, {"checksum", record["checksum"]}});
  } catch (const std::exception& error) {
    refuse(response, 500, error.what());
  }
}

void DevService::portal(const httplib::Request&, httplib::Response& response) const {
  response.set_content(portal_page, "text/html; charset=utf-8");
}

// The token goes into the address as it stands and ends at the next "&", which is why
// DevServerArguments::parse refuses a token containing one.
void DevService::sign_in(const httplib::Request&, httplib::Response& response) const {
  // The indexer watches the browser's address for access_token= and takes what follows.
  response.set_redirect("/signed-in?access_token=" + settings_.token + "&token_type=bearer", 302);
}

void DevService::signed_in(const httplib::Request&, httplib::Response& response) const {
  response.set_content(signed_in_page, "text/html; charset=utf-8");
}

void DevService::log_request(const httplib::Request& request, const httplib::Response& response) {
  // The path without its query: the sign-in landing address carries the token.
  std::lock_guard lock(log_mutex_);
  std::printf("%s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
  // Flushed after each line so that a program reading the output through a pipe sees the request
  // at once.
  std::fflush(stdout);
}

}  // namespace quarn::devserver
