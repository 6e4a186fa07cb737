/*
 * Answers two questions through the operating system: which IPv4 address a host name has, and
 * which addresses this machine's interfaces carry. HostNetwork::system() bundles the two functions
 * into the replaceable members that screening calls. Both return addresses as text in the system's
 * own formatting, so results can be compared as strings. An unresolvable name is an absent value,
 * while a failure of the lookup itself is thrown as ScreeningError.
 */
#include "job/HostNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "job/ScreeningError.h"

namespace quarn::job {

namespace {

// Longest host name DNS can carry; longer texts never resolve, and the cap keeps an absurd
// URL from reaching the resolver at all.
constexpr size_t kMaxHostNameLength = 253;

struct AddrInfoDeleter {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
struct IfAddrsDeleter {
  void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

std::optional<std::string> system_resolve_ipv4(const std::string& name) {
  // getaddrinfo stops at the first NUL, so "a\0b" would be looked up as "a", a different name from
  // the one passed in.
  if (name.find('\0') != std::string::npos) {
    throw ScreeningError("host name contains a NUL character");
  }
  if (name.empty() || name.size() > kMaxHostNameLength) return std::nullopt;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from repeating each address for every type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &raw);
  // Takes ownership before the switch so that each return and throw below frees the list; after a
  // failure the pointer is still null and nothing is freed.
  std::unique_ptr<addrinfo, AddrInfoDeleter> result(raw);
  switch (rc) {
    case 0:
      break;
    case EAI_SYSTEM:
      // For EAI_SYSTEM the cause is in errno, not in the return code.
      throw ScreeningError(std::string("name resolution failed: ") + std::strerror(errno));
    case EAI_MEMORY:
      throw ScreeningError(::gai_strerror(rc));
    default:
      // Unknown name, no IPv4 address, no answer from the name server: the name does not
      // resolve, which screening treats as a refusal of its own.
      return std::nullopt;
  }
  // The first address in the resolver's order wins; any others are ignored.
  for (addrinfo* entry = result.get(); entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) return std::string(text);
  }
  return std::nullopt;
}

// Gives nothing for a null address, which getifaddrs reports for interfaces without one, and for
// families not handled here.
std::optional<std::string> address_text(const sockaddr* address) {
  if (!address) return std::nullopt;
  switch (address->sa_family) {
    case AF_INET: {
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(address);
      if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return std::nullopt;
      return std::string(text);
    }
    case AF_INET6: {
      char text[INET6_ADDRSTRLEN] = {};
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
      if (!::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return std::nullopt;
      return std::string(text);
    }
    case AF_PACKET: {
      // The hardware address: never equal to an IPv4 text, listed for completeness.
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(address);
      std::string text;
      // sll_addr holds 8 bytes while sll_halen can state a longer address, so the second bound
      // prevents reading past the array. Bytes 02, 00, 0a become "02:00:0a"; the 4-byte buffer
      // fits a colon, two digits and the terminator.
      for (int i = 0; i < ll->sll_halen && i < 8; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i ? ":%02x" : "%02x", ll->sll_addr[i]);
        text += byte;
      }
      if (text.empty()) return std::nullopt;
      return text;
    }
    default:
      return std::nullopt;
  }
}

std::vector<std::string> system_interface_addresses() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) {
    throw ScreeningError(std::string("cannot list the network interfaces: ") +
                         std::strerror(errno));
  }
  std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
  std::vector<std::string> addresses;
  for (ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (auto text = address_text(entry->ifa_addr)) addresses.push_back(*text);
    // The broadcast field shares its storage with the peer address of a point-to-point link, so it
    // is a broadcast address only when this flag is set.
    if ((entry->ifa_flags & IFF_BROADCAST) != 0) {
      if (auto text = address_text(entry->ifa_broadaddr)) addresses.push_back(*text);
    }
  }
  return addresses;
}

}  // namespace

HostNetwork HostNetwork::system() {
  return HostNetwork{system_resolve_ipv4, system_interface_addresses};
}

}  // namespace quarn::job
