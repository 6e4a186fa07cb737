#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/Response.h"

using quarn::browser::Response;

namespace {

struct Case {
  std::string mime_type;
  std::string disposition;  // the Content-Disposition header, or empty for none
  bool downloaded;          // what the browser said of the navigation
  bool page;
  std::string reason;  // why it is no page
};

Response response_of(const Case& c) {
  Response response;
  response.mime_type = c.mime_type;
  if (!c.disposition.empty()) response.headers["content-disposition"] = c.disposition;
  response.downloaded = c.downloaded;
  return response;
}

}  // namespace

TEST(Response, text_the_browser_saves_and_attachments_are_no_pages) {
  const std::vector<Case> cases = {
      {"text/html", "", false, true, ""},
      {"text/plain", "", false, true, ""},
      {"text/markdown", "", false, true, ""},
      {"application/json", "", false, true, ""},
      {"", "", false, true, ""},
      {"application/pdf", "", false, false, "content type application/pdf"},
      // Text types the browser saves as files.
      {"text/csv", "", false, false, "content type text/csv"},
      {"TEXT/CSV", "", false, false, "content type TEXT/CSV"},
      {"text/calendar", "", false, false, "content type text/calendar"},
      {"text/x-vcard", "", false, false, "content type text/x-vcard"},
      {"text/vcard", "", false, false, "content type text/vcard"},
      {"text/tab-separated-values", "", false, false, "content type text/tab-separated-values"},
      // Any disposition type but inline makes a download, as the browser reads the header.
      {"text/plain", "attachment; filename=\"notes.txt\"", false, false, "download (attachment)"},
      {"text/html", "ATTACHMENT ;filename=a", false, false, "download (attachment)"},
      {"text/html", "form-data", false, false, "download (attachment)"},
      {"text/plain", "inline; filename=\"notes.txt\"", false, true, ""},
      {"text/plain", "\"attachment\"", false, true, ""},
      {"text/plain", "filename=notes.txt", false, true, ""},
      {"text/plain", " ; filename=notes.txt", false, true, ""},
      // Whatever else the browser saves instead of showing.
      {"text/x-unheard-of", "", true, false, "content type text/x-unheard-of"},
      {"", "", true, false, "download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mime_type + " | " + c.disposition + (c.downloaded ? " | downloaded" : ""));
    const Response response = response_of(c);
    EXPECT_EQ(response.renders_as_page(), c.page);
    if (!c.page) EXPECT_EQ(response.not_a_page_reason(), c.reason);
  }
}
