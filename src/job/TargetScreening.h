#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/HostNetwork.h"

namespace quarn::job {

// Which hosts a screened URL may name.
enum class AddressPolicy {
  PublicOnly,  // https only; never this machine, loopback, link-local, multicast or reserved
  AllowLocal   // http or https, any host: for trying a site served on this machine
};

// Screens start URLs so that a job never targets this machine or a host that cannot be
// resolved. Every refusal is written as one error line ("ERROR: " and the message) through
// the line callback. Nothing is cached: each check resolves and enumerates anew.
//
// Blocks while it resolves host names; no state is shared between calls.
class TargetScreening {
 public:
  using LineLog = std::function<void(const std::string&)>;

  explicit TargetScreening(LineLog log, HostNetwork network = HostNetwork::system(),
                           AddressPolicy policy = AddressPolicy::PublicOnly);

  // Screens one trimmed URL line. The URL returned is the screened form ("https://" put in
  // front of a line that starts with neither "http://" nor "https://"), also when it fails.
  std::pair<bool, std::string> is_valid_url(const std::string& url) const;

  // True when the URL's host must not be crawled.
  bool is_prohibited_address(const std::string& url) const;

  // The host name without user information and port, lower case; absent without a host.
  static std::optional<std::string> get_dns_from_url(std::string_view url);

  std::optional<std::string> get_ip_from_dns(const std::string& dns_name) const;
  std::vector<std::string> get_local_ips() const;
  // True when `ip_address` is, as text, one of get_local_ips(). When the interfaces cannot be
  // listed, writes an error line and answers true: an unknown machine is treated as ours.
  bool is_local_host(const std::string& ip_address) const;

 private:
  void error_line(const std::string& message) const;

  LineLog log_;
  HostNetwork network_;
  AddressPolicy policy_;
};

}  // namespace quarn::job
