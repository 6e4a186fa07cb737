#include "job/TargetScreening.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>

#include "text/AsciiCase.h"
#include "url/UrlParts.h"

namespace quarn::job {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Strict dotted decimal; absent for anything else.
std::optional<uint32_t> parse_ipv4(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

bool in_network(uint32_t address, uint32_t network, int prefix_length) {
  uint32_t mask = prefix_length == 0 ? 0 : ~uint32_t{0} << (32 - prefix_length);
  return (address & mask) == (network & mask);
}

// Loopback, and the unspecified address: this machine whatever its interfaces.
bool is_loopback_address(uint32_t address) {
  return in_network(address, 0x7F000000, 8) || address == 0;
}

// Multicast, link-local and reserved (which holds the limited broadcast address).
bool is_special_address(uint32_t address) {
  return in_network(address, 0xE0000000, 4) || in_network(address, 0xA9FE0000, 16) ||
         in_network(address, 0xF0000000, 4);
}

// Letters, digits, '-' and '_' in dot-separated labels (a trailing dot allowed), or any
// non-ASCII text of an internationalised name. Blanks, controls and punctuation mean the line
// was not a URL at all ("not a url" would otherwise be tried as a host).
bool is_host_name(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return false;
  char previous = '.';
  for (char c : host) {
    auto byte = static_cast<unsigned char>(c);
    bool allowed = byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_' || c == '.';
    if (!allowed || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

// An IPv6 literal is left to the address rules; only names are checked here.
bool has_invalid_host_name(std::string_view url) {
  auto host = TargetScreening::get_dns_from_url(url);
  if (!host || host->find(':') != std::string::npos) return false;
  return !is_host_name(*host);
}

}  // namespace

TargetScreening::TargetScreening(LineLog log, HostNetwork network, AddressPolicy policy)
    : log_(std::move(log)), network_(std::move(network)), policy_(policy) {}

void TargetScreening::error_line(const std::string& message) const {
  log_("ERROR: " + message, log::LineKind::Failure);
}

std::pair<bool, std::string> TargetScreening::is_valid_url(const std::string& line) const {
  Screened screened = screen(line);
  return {screened.passes, std::move(screened.url)};
}

Screened TargetScreening::screen(const std::string& line) const {
  // Case-sensitive on purpose: "HTTPS://x" gets the prefix like any line without a scheme.
  std::string url = line;
  if (!starts_with(url, "http://") && !starts_with(url, "https://")) url = "https://" + url;

  try {
    url::UrlParts parts = url::split_url(url);
    if (parts.scheme.empty() || parts.host.empty() || has_invalid_host_name(url)) {
      error_line("Invalid URL structure: " + url);
      return {false, url, Refusal::Structure};
    }
    if (policy_ == AddressPolicy::AllowLocal) {
      // The prefix rule leaves only "http" and "https" here.
      return {true, url, std::nullopt};
    }
    if (parts.scheme != "https") {
      error_line("Invalid URL scheme '" + parts.scheme + "' for URL: " + url +
                 ", Valid Schemes: [https] ");
      error_line("Only https start URLs are crawled, and this one's scheme is '" + parts.scheme +
                 "'");
      return {false, url, Refusal::Scheme};
    }
    if (auto refused = prohibition(url)) {
      error_line("Prohibited URL: " + url);
      error_line(refused->reason);
      return {false, url, refused->rule};
    }
    return {true, url, std::nullopt};
  } catch (const std::exception& e) {
    error_line("Error processing URL '" + url + "': " + e.what());
    return {false, url, Refusal::Failure};
  }
}

bool TargetScreening::is_prohibited_address(const std::string& url) const {
  return prohibition(url).has_value();
}

std::optional<TargetScreening::Prohibition> TargetScreening::prohibition(
    const std::string& url) const {
  auto dns_name = get_dns_from_url(url);
  if (!dns_name) return Prohibition{Refusal::NoHost, "The URL names no host"};
  // A host that has only IPv6 addresses, or is an IPv6 literal, ends here too.
  auto ip = get_ip_from_dns(*dns_name);
  if (!ip) {
    return Prohibition{Refusal::Unresolved,
                       "The name '" + *dns_name + "' does not resolve to an IPv4 address"};
  }
  // "'localhost' resolves to 127.0.0.1, a ..." or "127.0.0.1 is a ...".
  const std::string named =
      *ip == *dns_name ? *ip + " is" : "'" + *dns_name + "' resolves to " + *ip + ",";
  auto address = parse_ipv4(*ip);
  if (!address) return Prohibition{Refusal::NotIpv4, named + " which is not an IPv4 address"};
  if (is_loopback_address(*address))
    return Prohibition{Refusal::Loopback, named + " a loopback address of this machine"};
  if (is_special_address(*address))
    return Prohibition{Refusal::Special, named + " a multicast, link-local or reserved address"};
  // Private ranges are allowed (an intranet site is a fair target) unless the address is one
  // of this machine's own.
  auto local_ips = listed_local_ips();
  if (!local_ips) {
    return Prohibition{Refusal::UnknownOwner, "This machine's addresses could not be listed, so " +
                                                  *ip + " counts as one of them"};
  }
  if (std::find(local_ips->begin(), local_ips->end(), *ip) != local_ips->end())
    return Prohibition{Refusal::OwnAddress, named + " one of this machine's own addresses"};
  return std::nullopt;
}

std::optional<std::string> TargetScreening::get_dns_from_url(std::string_view url) {
  std::string_view netloc;
  url::UrlParts parts = url::split_url(url);
  netloc = parts.host;
  if (auto at = netloc.rfind('@'); at != std::string_view::npos) netloc.remove_prefix(at + 1);
  std::string_view host;
  if (!netloc.empty() && netloc.front() == '[') {
    // An IPv6 literal: the name is what the brackets hold (split_url has checked the pairing).
    auto close = netloc.find(']');
    host = netloc.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    host = netloc.substr(0, netloc.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return text::ascii_lower(std::string(host));
}

std::optional<std::string> TargetScreening::get_ip_from_dns(const std::string& dns_name) const {
  return network_.resolve_ipv4(dns_name);
}

std::vector<std::string> TargetScreening::get_local_ips() const {
  std::vector<std::string> unique;
  for (auto& address : network_.interface_addresses()) {
    if (std::find(unique.begin(), unique.end(), address) == unique.end()) {
      unique.push_back(std::move(address));
    }
  }
  return unique;
}

bool TargetScreening::is_local_host(const std::string& ip_address) const {
  auto local_ips = listed_local_ips();
  if (!local_ips) return true;
  return std::find(local_ips->begin(), local_ips->end(), ip_address) != local_ips->end();
}

std::optional<std::vector<std::string>> TargetScreening::listed_local_ips() const {
  try {
    return get_local_ips();
  } catch (const std::exception& e) {
    error_line(std::string("Error while checking if the IP address is local: ") + e.what());
    return std::nullopt;
  }
}

bool refused_as_local(Refusal refusal) {
  return refusal == Refusal::Scheme || refusal == Refusal::Loopback ||
         refusal == Refusal::OwnAddress;
}

}  // namespace quarn::job
