#include "url/HostCase.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <climits>
#include <cwchar>

#include "text/AsciiCase.h"

namespace quarn::url {

namespace {

// The C library's Unicode tables; absent where the locale is not installed, and then only
// A-Z are lowered.
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Switches this thread to a locale for the conversions that have no `_l` form, and back.
class ThreadLocale {
 public:
  explicit ThreadLocale(locale_t locale) : previous_(uselocale(locale)) {}
  ~ThreadLocale() { uselocale(previous_); }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

std::string lower_host(std::string_view host) {
  const bool ascii = std::all_of(host.begin(), host.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || unicode_locale() == static_cast<locale_t>(0)) return text::ascii_lower(host);

  ThreadLocale in_unicode(unicode_locale());
  std::string lowered;
  lowered.reserve(host.size());
  std::mbstate_t reading{};
  for (std::size_t at = 0; at < host.size();) {
    wchar_t letter = 0;
    std::size_t length = std::mbrtowc(&letter, host.data() + at, host.size() - at, &reading);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
      // Not UTF-8 (or cut short): the byte stays as it is.
      lowered += host[at++];
      reading = {};
      continue;
    }
    if (length == 0) length = 1;  // a NUL byte
    char encoded[MB_LEN_MAX];
    std::mbstate_t writing{};
    lowered.append(encoded,
                   std::wcrtomb(encoded, static_cast<wchar_t>(towlower_l(letter, unicode_locale())),
                                &writing));
    at += length;
  }
  return lowered;
}

}  // namespace quarn::url
