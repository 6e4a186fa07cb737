#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn::job {

// What target screening asks of the operating system. Both calls block; screening runs them
// for every URL it checks and caches nothing, so a changed network shows at the next check.
// Tests replace the members to stand in for a resolver or a machine of their choosing.
struct HostNetwork {
  // The one IPv4 address, dotted decimal, that the system resolver gives for `name`; absent
  // when the name does not resolve to an IPv4 address. Raises ScreeningError for any other
  // failure of the resolver.
  std::function<std::optional<std::string>(const std::string& name)> resolve_ipv4;

  // The address and broadcast address of every network interface, in every address family
  // the system reports, as text. Raises ScreeningError when the interfaces cannot be listed.
  std::function<std::vector<std::string>()> interface_addresses;

  // getaddrinfo and getifaddrs.
  static HostNetwork system();
};

}  // namespace quarn::job
