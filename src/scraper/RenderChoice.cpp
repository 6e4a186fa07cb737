#include "scraper/RenderChoice.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace quarn::scraper {

namespace {

std::set<std::string> hrefs_of(const PageLinks& links) {
  std::set<std::string> hrefs;
  for (const auto& link : links.internal) hrefs.insert("internal " + link.href);
  for (const auto& link : links.external) hrefs.insert("external " + link.href);
  return hrefs;
}

// "2 links only in the browser (first)".
std::string only_in(const std::set<std::string>& these, const std::set<std::string>& others,
                    const char* where) {
  std::vector<std::string> only;
  std::set_difference(these.begin(), these.end(), others.begin(), others.end(),
                      std::back_inserter(only));
  if (only.empty()) return "";
  return std::to_string(only.size()) + (only.size() == 1 ? " link" : " links") + " only in " +
         where + " (" + only.front() + ")";
}

// The code point of the UTF-8 sequence at `at`, and its length; a byte that starts none reads
// as itself.
std::pair<char32_t, size_t> code_point(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length == 1 || at + length > text.size()) return {lead, 1};
  char32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (text[at + k] & 0x3F);
  return {code, length};
}

// Letters and digits of any script; the Latin-1 signs and the blocks of punctuation, arrows,
// mathematical and other symbols are not.
bool is_word_character(char32_t code) {
  if (code < 0x80)
    return (code >= '0' && code <= '9') || ((code | 0x20) >= 'a' && (code | 0x20) <= 'z');
  if (code < 0xC0) return false;
  if (code >= 0x2000 && code <= 0x2BFF) return false;
  return code != 0xD7 && code != 0xF7;  // the multiplication and division signs
}

// The words of a text in order: runs of letters and digits. What a script adds to a page as a
// control of marks alone (a "»" to fold a sidebar, a ">>>" to hide a prompt) is no word.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t at = 0; at < text.size();) {
    auto [code, length] = code_point(text, at);
    if (is_word_character(code)) {
      if (start == std::string_view::npos) start = at;
    } else if (start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
    at += length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Up to five words from `at`, as people read them.
std::string excerpt(const std::vector<std::string_view>& words, size_t at) {
  std::string text;
  for (size_t k = at; k < words.size() && k < at + 5; ++k)
    text += (text.empty() ? "" : " ") + std::string(words[k]);
  return "'" + text + "'";
}

}  // namespace

RenderWay RenderChoice::next_way(const std::string& host) {
  Host& known = hosts_[host];
  if (known.browser_only) return RenderWay::Browser;
  if (known.agreements < kAgreements) return RenderWay::Both;
  return ++known.plain_pages % kCheckEvery == 0 ? RenderWay::Both : RenderWay::Plain;
}

void RenderChoice::agreed(const std::string& host) {
  ++hosts_[host].agreements;
}

bool RenderChoice::differed(const std::string& host) {
  Host& known = hosts_[host];
  if (known.browser_only) return false;
  known.browser_only = true;
  return true;
}

std::string rendering_lines(const CrawlStats& stats) {
  return "Pages taken in the browser: " + std::to_string(stats.rendered_pages) +
         "\nPages taken with a plain request: " + std::to_string(stats.plain_pages) +
         "\nHosts taken back into the browser: " + std::to_string(stats.render_fallbacks.size());
}

std::optional<std::string> reading_difference(const AreaReading& browser,
                                              const AreaReading& plain) {
  const auto in_browser = hrefs_of(browser.links);
  const auto in_plain = hrefs_of(plain.links);
  if (in_browser != in_plain) {
    std::string what = only_in(in_browser, in_plain, "the browser");
    const std::string other = only_in(in_plain, in_browser, "the plain answer");
    if (!other.empty()) what += (what.empty() ? "" : ", ") + other;
    return what;
  }
  const auto browser_words = words_of(browser.text);
  const auto plain_words = words_of(plain.text);
  if (browser_words != plain_words) {
    const auto first = std::mismatch(browser_words.begin(), browser_words.end(),
                                     plain_words.begin(), plain_words.end());
    const size_t at = static_cast<size_t>(first.first - browser_words.begin());
    return "text differs at word " + std::to_string(at + 1) + ": browser " +
           excerpt(browser_words, at) + ", plain answer " + excerpt(plain_words, at);
  }
  return std::nullopt;
}

}  // namespace quarn::scraper
