#include "robots/RobotsRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "url/UrlParts.h"

namespace quarn::robots {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += lower(c);
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned char hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  return static_cast<unsigned char>(lower(c) - 'a' + 10);
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Whether a text is a path, or a pattern whose "*" and final "$" are no characters.
enum class Form { Path, Pattern };

std::string canonical(std::string_view text, Form form) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      auto decoded =
          static_cast<unsigned char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Only an unreserved character means the same escaped or not; "%2F" is no "/".
      if (is_unreserved(decoded)) {
        out += static_cast<char>(decoded);
      } else {
        escape(decoded);
      }
      i += 2;
    } else if (form == Form::Pattern && (byte == '*' || (byte == '$' && i + 1 == text.size()))) {
      out += static_cast<char>(byte);
    } else if (byte <= 0x20 || byte >= 0x7F || byte == '%' || byte == '*' || byte == '$') {
      // A "*" or "$" of a path is escaped so that only a pattern's own ones are special, and a
      // pattern's "%2A" matches it.
      escape(byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// The part of `text` that is read: at most kMaxRobotsBytes, and of that only whole lines, since
// a line the cap cuts would say something else ("Allow: /" from "Allow: /shop/").
std::string_view within_cap(std::string_view text) {
  if (text.size() <= kMaxRobotsBytes) return text;
  const bool cut_in_line = text[kMaxRobotsBytes] != '\n' && text[kMaxRobotsBytes] != '\r';
  text = text.substr(0, kMaxRobotsBytes);
  if (!cut_in_line) return text;
  size_t last_break = text.find_last_of("\r\n");
  return last_break == std::string_view::npos ? std::string_view() : text.substr(0, last_break + 1);
}

// The product token a User-agent value names: its leading letters, "-" and "_" (a version or
// a comment after it is not part of the name), or "*".
std::string agent_name(std::string_view value) {
  if (!value.empty() && value.front() == '*') return "*";
  size_t end = 0;
  while (end < value.size()) {
    char c = value[end];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_')) break;
    ++end;
  }
  return lower_text(value.substr(0, end));
}

std::optional<double> seconds(std::string_view value) {
  double number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end == value.data() || !std::isfinite(number) || number < 0)
    return std::nullopt;
  return number;
}

// One group as the file gives it: the agents it names and its lines.
struct Group {
  std::vector<std::string> agents;
  std::vector<RobotsRule> rules;
  std::optional<double> crawl_delay;
};

// The path and query of `url` that rules are matched against; a text starting with "/" is one.
std::string path_of(std::string_view url) {
  if (!url.empty() && url.front() == '/') return std::string(url);
  url::UrlParts parts = url::split_url(url);
  std::string path = parts.full_path();
  if (path.empty()) path = "/";
  if (parts.has_query) path += "?" + parts.query;
  return path;
}

}  // namespace

std::string RobotsRule::describe() const {
  return std::string(allow ? "Allow: " : "Disallow: ") + pattern;
}

std::string RobotsRules::matching_form(std::string_view path) {
  return canonical(path, Form::Path);
}

std::string RobotsRules::pattern_form(std::string_view pattern) {
  return canonical(pattern, Form::Pattern);
}

bool RobotsRules::pattern_matches(std::string_view pattern, std::string_view path) {
  bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  // Greedy wildcard matching that backs up to the last "*" on a mismatch; a pattern without a
  // final "$" matches any path it is a prefix of, as if it ended in "*".
  size_t p = 0, s = 0;
  std::optional<size_t> star_p, star_s;
  while (true) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_s = s;
      continue;
    }
    if (p == pattern.size()) {
      if (!anchored || s == path.size()) return true;
    } else if (s < path.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
      continue;
    }
    if (!star_p || *star_s >= path.size()) return false;
    p = *star_p + 1;
    s = ++*star_s;
  }
}

RobotsRules RobotsRules::parse(std::string_view text, std::string_view product_token) {
  text = within_cap(text);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  RobotsRules rules;
  std::vector<Group> groups;
  // No Allow or Disallow line since the last User-agent line: a further User-agent line joins
  // the same group, whatever other lines came between.
  bool in_agent_lines = false;
  while (!text.empty()) {
    size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a line of the format
    std::string key = lower_text(trim(line.substr(0, colon)));
    std::string_view value = trim(line.substr(colon + 1));
    if (key == "user-agent") {
      if (!in_agent_lines) groups.emplace_back();
      groups.back().agents.push_back(agent_name(value));
      in_agent_lines = true;
    } else if (key == "allow" || key == "disallow") {
      in_agent_lines = false;
      // A rule before any group has nobody to apply to; an empty path matches nothing.
      if (groups.empty() || value.empty()) continue;
      groups.back().rules.push_back({key == "allow", pattern_form(value)});
    } else if (key == "crawl-delay") {
      if (!groups.empty() && !groups.back().crawl_delay) groups.back().crawl_delay = seconds(value);
    } else if (key == "sitemap") {
      // Not part of any group.
      if (!value.empty()) rules.sitemaps_.emplace_back(value);
    }
  }

  const std::string ours = lower_text(product_token);
  auto merge = [&rules, &groups](const std::string& agent) {
    bool found = false;
    for (const auto& group : groups) {
      if (std::find(group.agents.begin(), group.agents.end(), agent) == group.agents.end())
        continue;
      found = true;
      rules.rules_.insert(rules.rules_.end(), group.rules.begin(), group.rules.end());
      if (!rules.crawl_delay_) rules.crawl_delay_ = group.crawl_delay;
    }
    return found;
  };
  if (!merge(ours)) merge("*");
  return rules;
}

RobotsRules RobotsRules::allow_all() {
  return RobotsRules();
}

RobotsRules RobotsRules::disallow_all() {
  RobotsRules rules;
  rules.rules_.push_back({false, "/"});
  return rules;
}

RobotsVerdict RobotsRules::verdict(std::string_view url) const {
  const std::string path = matching_form(path_of(url));
  if (path == "/robots.txt") return {};
  RobotsVerdict verdict;
  for (const auto& rule : rules_) {
    if (!pattern_matches(rule.pattern, path)) continue;
    if (verdict.rule) {
      size_t best = verdict.rule->pattern.size();
      if (rule.pattern.size() < best) continue;
      if (rule.pattern.size() == best && (verdict.rule->allow || !rule.allow)) continue;
    }
    verdict.rule = rule;
    verdict.allowed = rule.allow;
  }
  return verdict;
}

}  // namespace quarn::robots
