/*
 * Checks how two optional texts, an API base and a home address, become the endpoints the client
 * uses. Each test passes the values straight to from_values, so no environment has to be set, then
 * reads the accessors or the EndpointError text. The base must be https, while the home address
 * may be plain http.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/EndpointError.h"
#include "service/ServiceEndpoints.h"

using quarn::service::EndpointError;
using quarn::service::ServiceEndpoints;

TEST(ServiceEndpoints, falls_back_to_the_defaults_for_unset_or_empty_variables) {
  // The cast gives both list entries the type const char*; a bare nullptr beside "" would not
  // deduce.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ServiceEndpoints endpoints = ServiceEndpoints::from_values(unset, unset);
    EXPECT_EQ(endpoints.base_url(), "https://api.quarn.example");
    EXPECT_EQ(endpoints.home_url(), "https://portal.quarn.example/");
  }
}

TEST(ServiceEndpoints, builds_the_api_addresses_from_the_base) {
  ServiceEndpoints endpoints =
      ServiceEndpoints::from_values("https://127.0.0.1:8443/", "https://127.0.0.1:8443/");
  // The base drops its trailing slash so that appended paths don't start with two; the home
  // address keeps its own.
  EXPECT_EQ(endpoints.base_url(), "https://127.0.0.1:8443");
  EXPECT_EQ(endpoints.home_url(), "https://127.0.0.1:8443/");
  EXPECT_EQ(endpoints.collections_url(), "https://127.0.0.1:8443/api/v2/collection");
  EXPECT_EQ(endpoints.upload_url("ns 1"),
            "https://127.0.0.1:8443/api/v1/collection/ns%201/upload?option=FILE_CHECKSUM");
}

TEST(ServiceEndpoints, refuses_an_overlong_variable) {
  // These 2049 letters also lack a scheme, so the expected message shows that length is checked
  // first.
  std::string huge(ServiceEndpoints::max_url_length + 1, 'a');
  try {
    (void)ServiceEndpoints::from_values(huge.c_str(), nullptr);
    FAIL() << "no EndpointError";
  } catch (const EndpointError& error) {
    EXPECT_STREQ(error.what(), "QUARN_BASE_URL is longer than 2048 characters");
  }
  // Exactly 2048 characters still pass.
  std::string longest(ServiceEndpoints::max_url_length, 'a');
  EXPECT_EQ(ServiceEndpoints::from_values(nullptr, longest.c_str()).home_url(), longest);
}

TEST(ServiceEndpoints, refuses_an_api_base_without_tls) {
  for (const char* base : {"http://127.0.0.1:8080", "ftp://api.example", "api.example"}) {
    try {
      (void)ServiceEndpoints::from_values(base, nullptr);
      FAIL() << "no EndpointError for " << base;
    } catch (const EndpointError& error) {
      EXPECT_STREQ(error.what(), "QUARN_BASE_URL must be an https:// address") << base;
    }
  }
  // The scheme matches in any case, and its spelling is kept.
  EXPECT_EQ(ServiceEndpoints::from_values("HTTPS://api.example", nullptr).base_url(),
            "HTTPS://api.example");
  // The sign-in pages open in the person's browser, not in the API client.
  EXPECT_EQ(ServiceEndpoints::from_values(nullptr, "http://127.0.0.1:8080/").home_url(),
            "http://127.0.0.1:8080/");
}
