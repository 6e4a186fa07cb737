/*
 * Judges from an answer's headers, type and download flag whether it is a page, and words the
 * reason when it is not. Both other methods ask is_attachment before they look at the type, as an
 * attachment is saved whatever its type. Types and dispositions are compared in lower case and
 * without their parameters.
 */
#include "browser/Response.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "text/AsciiCase.h"

namespace quarn::browser {

namespace {

// Text types that the browser saves as a file instead of showing them.
constexpr std::array<std::string_view, 23> kSavedTextTypes = {
    "text/csv",
    "text/x-csv",
    "text/comma-separated-values",
    "text/tab-separated-values",
    "text/tsv",
    "text/calendar",
    "text/x-calendar",
    "text/vcalendar",
    "text/x-vcalendar",
    "text/vcard",
    "text/x-vcard",
    "text/x-vcf",
    "text/directory",
    "text/ldif",
    "text/qif",
    "text/x-qif",
    "text/rtf",
    "text/ofx",
    "text/vnd.sun.j2me.app-descriptor",
    "text/x-ms-iqy",
    "text/x-ms-odc",
    "text/x-ms-rqy",
    "text/x-ms-contact",
};

// A character of an HTTP token: what a disposition type is made of.
bool token_char(char c) {
  // Upper-case letters are not accepted: the caller lowers the type first.
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool Response::is_attachment() const {
  auto header = headers.find("content-disposition");
  if (header == headers.end()) return false;
  std::string type;
  // Without a semicolon, find gives npos and the whole value is taken.
  for (char c : header->second.substr(0, header->second.find(';'))) {
    if (c != ' ' && c != '\t') type += text::ascii_lower(c);
  }
  if (type.empty() || type == "inline") return false;
  // A bare "filename=a.pdf" contains '=', which is no token character, so it counts as inline.
  return std::all_of(type.begin(), type.end(), token_char);
}

bool Response::renders_as_page() const {
  if (downloaded || is_attachment()) return false;
  std::string type;
  // "Text/CSV; charset=utf-8" becomes "text/csv", which is in the list of saved types.
  for (char c : mime_type) {
    if (c == ';' || c == ' ') break;
    type += text::ascii_lower(c);
  }
  // A download of no type was already turned away above.
  if (type.empty()) return true;
  if (type.starts_with("text/"))
    return std::find(kSavedTextTypes.begin(), kSavedTextTypes.end(), type) == kSavedTextTypes.end();
  auto ends_with = [&type](std::string_view suffix) { return type.ends_with(suffix); };
  return type == "application/xhtml+xml" || type == "application/xml" || type == "image/svg+xml" ||
         type == "application/json" || ends_with("+xml") || ends_with("+json") ||
         type == "application/javascript" || type == "application/ecmascript";
}

std::string Response::not_a_page_reason() const {
  // Meant for an answer that is not a page; this is not checked here.
  if (is_attachment()) return "download (attachment)";
  if (mime_type.empty()) return "download";
  return "content type " + mime_type;
}

}  // namespace quarn::browser
