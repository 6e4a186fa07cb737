/*
 * Checks the line that tells a person why the sign-in failed, made from the home URL, the error
 * detail and a time-out flag.
 */
#include <gtest/gtest.h>

#include <string>

#include "portal/SignInFailure.h"

using quarn::portal::sign_in_failure_line;

TEST(SignInFailure, says_why_the_portal_was_not_reached_in_plain_words) {
  struct Case {
    const char* detail;
    bool timed_out;
    std::string line;
  };
  const Case cases[] = {
      {"net::ERR_NAME_NOT_RESOLVED at https://portal.example.com/home", false,
       "Cannot reach the Quarn portal at portal.example.com: the name does not resolve"},
      {"net::ERR_CONNECTION_REFUSED at https://portal.example.com/home", false,
       "Cannot reach the Quarn portal at portal.example.com: the connection was refused"},
      {"net::ERR_CERT_AUTHORITY_INVALID at https://portal.example.com/home", false,
       "Cannot reach the Quarn portal at portal.example.com: its certificate is not trusted"},
      {"net::ERR_INTERNET_DISCONNECTED at https://portal.example.com/home", false,
       "Cannot reach the Quarn portal at portal.example.com: this computer is not connected to "
       "a network"},
      {"net::ERR_BLOCKED_BY_CLIENT at https://portal.example.com/home", false,
       "Cannot reach the Quarn portal at portal.example.com: net::ERR_BLOCKED_BY_CLIENT"},
      {"Navigation timeout of 30000 ms exceeded", true,
       "Cannot reach the Quarn portal at portal.example.com: it did not answer in time"},
      {"Chromium not found in /opt/browsers", false,
       "The Quarn portal sign-in could not start: Chromium not found in /opt/browsers"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sign_in_failure_line("https://portal.example.com/home", c.detail, c.timed_out),
              c.line)
        << c.detail;
}
