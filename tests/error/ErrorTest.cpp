/*
 * Checks what the program's exception types have in common: each is a quarn::Error with a kind and
 * a text, and is_error_of_kind and failure_text read these from a std::exception_ptr. The tables
 * hold the failures as pointers, and the tests either rethrow them or hand them to the two
 * helpers. Cancellation is tested apart, because it must not be caught as an Error.
 */
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/UsageError.h"
#include "browser/BrowserError.h"
#include "devserver/DevServerError.h"
#include "error/Error.h"
#include "html/Errors.h"
#include "http/HttpError.h"
#include "job/ScreeningError.h"
#include "runtime/Errors.h"
#include "scraper/CrawlSession.h"
#include "service/EndpointError.h"
#include "upload/UploadError.h"
#include "url/UrlError.h"

using quarn::Error;
using quarn::ErrorKind;
using quarn::failure_text;
using quarn::is_error_of_kind;

namespace {

// Makes an exception_ptr without a throw in the test. E is named by the caller, so the pointer
// holds exactly that type. With no arguments E is built by its default constructor, which suits
// types with a fixed text, such as Timeout.
template <typename E, typename... Args>
std::exception_ptr raised(Args&&... args) {
  return std::make_exception_ptr(E(std::forward<Args>(args)...));
}

struct Row {
  std::string name;
  std::exception_ptr failure;
  ErrorKind kind;
  std::string text;
};

}  // namespace

TEST(Error, every_failure_of_the_system_is_an_error_of_its_kind_with_its_own_text) {
  using quarn::browser::BrowserError;
  // A new exception type of the program needs a row here. Several types may share a kind:
  // HttpError and ScreeningError are both Network.
  const std::vector<Row> rows = {
      {"Timeout", raised<quarn::runtime::Timeout>(), ErrorKind::Timeout, "timed out"},
      {"QueueFull", raised<quarn::runtime::QueueFull>(), ErrorKind::Internal, "queue is full"},
      {"QueueEmpty", raised<quarn::runtime::QueueEmpty>(), ErrorKind::Internal, "queue is empty"},
      {"UrlError", raised<quarn::url::UrlError>("no host"), ErrorKind::Input, "no host"},
      {"HtmlError", raised<quarn::html::HtmlError>("too big"), ErrorKind::Input, "too big"},
      {"SelectorError", raised<quarn::html::SelectorError>("bad :"), ErrorKind::Input, "bad :"},
      {"HttpError", raised<quarn::http::HttpError>("refused"), ErrorKind::Network, "refused"},
      {"BrowserError", raised<BrowserError>(BrowserError::Kind::TargetClosed, "page closed"),
       ErrorKind::Browser, "page closed"},
      {"ConfigError", raised<quarn::scraper::ConfigError>("no file"), ErrorKind::Configuration,
       "no file"},
      {"SessionError", raised<quarn::scraper::SessionError>("no urls"), ErrorKind::Session,
       "no urls"},
      {"EndpointError", raised<quarn::service::EndpointError>("too long"), ErrorKind::Configuration,
       "too long"},
      {"UploaderClosed", raised<quarn::upload::UploaderClosed>(), ErrorKind::Internal,
       "the uploader is not open"},
      {"ScreeningError", raised<quarn::job::ScreeningError>("no interfaces"), ErrorKind::Network,
       "no interfaces"},
      {"UsageError", raised<quarn::app::UsageError>("no URL"), ErrorKind::Usage, "no URL"},
      {"DevServerError", raised<quarn::devserver::DevServerError>("port taken"),
       ErrorKind::Configuration, "port taken"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      // Rethrowing brings back the original type, so the catch below proves that it derives from
      // Error.
      std::rethrow_exception(row.failure);
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), row.kind);
      EXPECT_EQ(std::string(e.what()), row.text);
    } catch (...) {
      ADD_FAILURE() << "not a quarn::Error";
    }
    EXPECT_TRUE(is_error_of_kind(row.failure, row.kind));
    // No row has the kind TokenExpired, so it serves as the wrong kind for all of them. A row of
    // that kind would need another choice here.
    EXPECT_FALSE(is_error_of_kind(row.failure, ErrorKind::TokenExpired));
    EXPECT_EQ(failure_text(row.failure), row.text);
  }
}

TEST(Error, the_browsers_own_kind_stays_beside_the_common_one) {
  using quarn::browser::BrowserError;
  const BrowserError error(BrowserError::Kind::Timeout, "navigation timed out");
  EXPECT_EQ(error.browser_kind(), BrowserError::Kind::Timeout);
  // Read through the base, as a handler for Error would see it: even a browser timeout is of kind
  // Browser there, not Timeout.
  EXPECT_EQ(static_cast<const Error&>(error).kind(), ErrorKind::Browser);
}

TEST(Error, cancellation_is_not_a_failure_and_passes_a_catch_of_errors) {
  bool passed = false;
  try {
    // The inner handler must let Cancelled through to the outer one, so code that catches Error to
    // report a failure does not swallow a cancellation.
    try {
      throw quarn::runtime::Cancelled();
    } catch (const Error&) {
      ADD_FAILURE() << "caught as a failure";
    }
  } catch (const quarn::runtime::Cancelled&) {
    passed = true;
  }
  EXPECT_TRUE(passed);
  EXPECT_EQ(failure_text(std::make_exception_ptr(quarn::runtime::Cancelled())), "cancelled");
}

TEST(FailureText, names_any_exception_by_its_message_and_anything_else_as_unknown) {
  struct Case {
    std::string name;
    std::exception_ptr failure;
    std::string text;
  };
  // The int 42 has no message to read and gives "unknown error", while a null pointer means no
  // failure and gives an empty text.
  const std::vector<Case> cases = {
      {"a system error", std::make_exception_ptr(Error(ErrorKind::TokenExpired, "token refused")),
       "token refused"},
      {"a standard exception", std::make_exception_ptr(std::out_of_range("index 3")), "index 3"},
      {"not an exception", std::make_exception_ptr(42), "unknown error"},
      {"no failure", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_text(c.failure), c.text);
  }
  EXPECT_FALSE(is_error_of_kind(nullptr, ErrorKind::TokenExpired));
  // The kind decides, not the wording: a runtime_error that says "expired token" has no kind and
  // must not match.
  EXPECT_FALSE(is_error_of_kind(std::make_exception_ptr(std::runtime_error("expired token")),
                                ErrorKind::TokenExpired));
}
