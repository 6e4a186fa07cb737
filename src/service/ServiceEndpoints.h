#pragma once

#include <string>
#include <string_view>

namespace quarn::service {

// Where the Quarn service lives: the API base and the portal home page. The process reads the
// environment once, on the first call of current(), so that every job and every listing of a
// run talks to the same service even if the environment changes underneath.
class ServiceEndpoints {
 public:
  static constexpr const char* base_url_variable = "QUARN_BASE_URL";
  static constexpr const char* home_url_variable = "QUARN_HOME_URL";
  static constexpr const char* default_base_url = "https://api.quarn.example";
  static constexpr const char* default_home_url = "https://portal.quarn.example/";
  // An environment value longer than this is refused rather than sent on every request.
  static constexpr std::size_t max_url_length = 2048;

  // The endpoints of this process, read from the environment on the first call.
  // Throws EndpointError when a variable is over its cap.
  static const ServiceEndpoints& current();

  // The endpoints for the given variable values (null or empty: the default).
  static ServiceEndpoints from_values(const char* base_url, const char* home_url);

  const std::string& base_url() const { return base_url_; }
  const std::string& home_url() const { return home_url_; }

  // {base}/api/v2/collection
  std::string collections_url() const;
  // {base}/api/v1/collection/{namespace_id}/upload?option=FILE_CHECKSUM
  std::string upload_url(std::string_view namespace_id) const;

  // The upload address of a collection under `base_url`. The identifier is written as one
  // path segment: a crafted identifier ("../x", "a/b?c#d", "%2F") cannot change which path
  // the request goes to.
  static std::string upload_url(std::string_view base_url, std::string_view namespace_id);

  // Percent-encodes every byte outside RFC 3986's unreserved set, and the dots of a segment
  // that is only "." or "..", which clients would otherwise fold away as dot segments.
  static std::string encode_path_segment(std::string_view segment);

 private:
  ServiceEndpoints(std::string base_url, std::string home_url)
      : base_url_(std::move(base_url)), home_url_(std::move(home_url)) {}

  std::string base_url_;
  std::string home_url_;
};

}  // namespace quarn::service
