#include "http/CurlGlobal.h"

#include <curl/curl.h>

#include "http/HttpError.h"

namespace quarn::http {

void CurlGlobal::ensure_initialised() {
  // A function-local static is initialised once even when threads race; a failed attempt
  // throws and leaves it for the next caller to retry.
  static const bool initialised = [] {
    CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw HttpError(curl_easy_strerror(code));
    return true;
  }();
  (void)initialised;
}

}  // namespace quarn::http
