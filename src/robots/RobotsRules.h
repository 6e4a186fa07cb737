#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::robots {

// The name this crawler answers to in a robots.txt "User-agent" line.
inline constexpr std::string_view kProductToken = "quarn-indexer";
// A robots.txt is read up to this size; what follows is ignored, as robots.txt files allow, and
// so is a line the cap cuts.
inline constexpr size_t kMaxRobotsBytes = 500 * 1024;

// One Allow or Disallow line of the group that applies to us.
struct RobotsRule {
  bool allow = false;
  std::string pattern;  // as matched, in RobotsRules::pattern_form

  // "Allow: /pattern" or "Disallow: /pattern", for people.
  std::string describe() const;
  bool operator==(const RobotsRule&) const = default;
};

// Whether a URL may be loaded, and the rule that said so (none: no rule matched, so it may).
struct RobotsVerdict {
  bool allowed = true;
  std::optional<RobotsRule> rule;
};

// What one site's robots.txt asks of this crawler: the rules of the group for our product
// token, else of the "*" group (groups naming the same agent are merged), matched as robots.txt
// files are, the longest matching pattern deciding and Allow winning a tie; the file's sitemaps;
// the group's Crawl-delay. Pure: fetching the file is the caller's.
class RobotsRules {
 public:
  // Reads at most kMaxRobotsBytes of `text`, whole lines only; lines that do not parse are
  // ignored. A group is its run of User-agent lines and the lines up to the next such run; only
  // an Allow or Disallow line ends the run, so a Crawl-delay, Sitemap or unknown line among
  // User-agent lines neither ends nor splits the group.
  static RobotsRules parse(std::string_view text, std::string_view product_token = kProductToken);
  // For a site whose robots.txt does not exist (a 4xx answer).
  static RobotsRules allow_all();
  // For a site whose robots.txt could not be read (a 5xx answer, no answer at all).
  static RobotsRules disallow_all();

  // `url` is a whole URL or a path (with its query); /robots.txt itself is always allowed.
  RobotsVerdict verdict(std::string_view url) const;
  bool allows(std::string_view url) const { return verdict(url).allowed; }

  // Seconds between two page starts the group asks for, when it names a valid number.
  std::optional<double> crawl_delay() const { return crawl_delay_; }
  // The "Sitemap:" URLs of the whole file, in file order.
  const std::vector<std::string>& sitemaps() const { return sitemaps_; }
  const std::vector<RobotsRule>& rules() const { return rules_; }

  // The form a path is matched in: escapes of unreserved characters (letters, digits, "-", ".",
  // "_", "~") decoded, the other escapes with upper-case hex digits, and octets outside printable
  // ASCII, a "%" that starts no escape, "*" and "$" percent-encoded. So "%7E" and "~", "%62" and
  // "b", a UTF-8 character and its escaped form are the same, while "%2F" stays apart from "/".
  static std::string matching_form(std::string_view path);
  // The same form for a rule's pattern, except that a "*" and a final "$" keep their meaning;
  // "%2A" and "%24" stand for the characters themselves.
  static std::string pattern_form(std::string_view pattern);
  // Whether `pattern` ("*" any run of octets, a final "$" the end) matches the start of `path`;
  // the pattern in pattern_form, the path in matching_form.
  static bool pattern_matches(std::string_view pattern, std::string_view path);

 private:
  std::vector<RobotsRule> rules_;
  std::vector<std::string> sitemaps_;
  std::optional<double> crawl_delay_;
};

}  // namespace quarn::robots
