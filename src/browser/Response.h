#pragma once

#include <map>
#include <string>

namespace quarn::browser {

// The final answer of a navigation, after redirects.
struct Response {
  int status = 0;
  std::string url;
  std::string mime_type;  // as the browser took it: the Content-Type's, or what it sniffed
  // The network error that cut the document's body short (the connection closed before the
  // announced length, a chunked body broken off); empty when the body arrived or still arrives.
  std::string body_error;
  // True when the network-idle wait was cut at the page's idle-wait limit.
  bool taken_before_idle = false;
  // True when the browser took the answer for a download: the tab kept the document it showed.
  bool downloaded = false;
  // Longer than 0 when the document kept replacing itself with a new load of its own address
  // for the whole of a wait this long, and was then held as it stood (see Page::navigate).
  int kept_navigating_ms = 0;
  // The response's headers, names lower-cased; several of one name joined by newlines.
  std::map<std::string, std::string> headers;

  // False for a document the browser hands to a viewer or saves rather than parsing it into a
  // page of its own: a PDF, an image, a video, an archive, any answer sent as an attachment, and
  // the text types that the browser saves (CSV, calendars, vCards and the like). Markup, XML,
  // SVG, JSON and the other text types are pages. An unknown type counts as a page.
  bool renders_as_page() const;
  // Why renders_as_page() is false: "download (attachment)" for an answer sent as an attachment,
  // else "content type " and the type, or "download" for a download of no type.
  std::string not_a_page_reason() const;
  // True when the Content-Disposition header makes the answer a download: any disposition type
  // but inline (an unreadable header counts as inline, as the browser reads it).
  bool is_attachment() const;
};

}  // namespace quarn::browser
