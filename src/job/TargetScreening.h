#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/HostNetwork.h"
#include "log/LineSink.h"

namespace quarn::job {

// Which hosts a screened URL may name.
enum class AddressPolicy {
  PublicOnly,  // https only; never this machine, loopback, link-local, multicast or reserved
  AllowLocal   // http or https, any host: for trying a site served on this machine
};

// The rule that refused a start URL.
enum class Refusal {
  Structure,     // no scheme or no network location, or a host that is not a name
  Scheme,        // not https
  NoHost,        // a network location without a host name
  Unresolved,    // the name has no IPv4 address
  NotIpv4,       // the resolver answered with something that is not dotted decimal
  Loopback,      // 127.0.0.0/8 or 0.0.0.0: this machine itself
  Special,       // multicast, link-local or reserved
  OwnAddress,    // one of this machine's interface or broadcast addresses
  UnknownOwner,  // this machine's addresses could not be listed
  Failure        // the URL could not be split, or the resolver failed
};

// The outcome of screening one URL line.
struct Screened {
  bool passes = false;
  std::string url;  // the screened form, also when it fails
  std::optional<Refusal> refusal;
};

// True for a refusal that only keeps a site on this machine out: a front end that can allow
// local addresses says so.
bool refused_as_local(Refusal refusal);

// Screens start URLs so that a job never targets this machine or a host that cannot be
// resolved. A refusal is written as error lines ("ERROR: " and the message) through the line
// callback: the refusal itself and, for a scheme or address refusal, one more line naming the
// rule, so that a person knows what to change. Nothing is cached: each check resolves and
// enumerates anew.
//
// Blocks while it resolves host names; no state is shared between calls.
class TargetScreening {
 public:
  using LineLog = log::LineSink;

  explicit TargetScreening(LineLog log, HostNetwork network = HostNetwork::system(),
                           AddressPolicy policy = AddressPolicy::PublicOnly);

  // Screens one trimmed URL line. The URL returned is the screened form ("https://" put in
  // front of a line that starts with neither "http://" nor "https://"), also when it fails.
  std::pair<bool, std::string> is_valid_url(const std::string& url) const;
  // The same, with the rule that refused it.
  Screened screen(const std::string& line) const;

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
  // Why the URL's host must not be crawled, as the rule and the line that names it; absent
  // when it may be.
  struct Prohibition {
    Refusal rule;
    std::string reason;
  };
  std::optional<Prohibition> prohibition(const std::string& url) const;
  // The machine's addresses, or absent after an error line when they cannot be listed.
  std::optional<std::vector<std::string>> listed_local_ips() const;
  void error_line(const std::string& message) const;

  LineLog log_;
  HostNetwork network_;
  AddressPolicy policy_;
};

}  // namespace quarn::job
