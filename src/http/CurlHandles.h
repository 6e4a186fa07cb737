/*
 * Ties each libcurl object to its matching release function through unique_ptr, which skips the
 * deleter when the pointer is null.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

namespace quarn::http {

// Owning handles for libcurl's objects, so that every exit path frees them.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct HeaderListDeleter {
  // Frees from the given node onwards, so the handle must own the list's head, not a later node.
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

}  // namespace quarn::http
