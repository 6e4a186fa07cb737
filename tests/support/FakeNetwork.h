#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "job/HostNetwork.h"

namespace quarn::test_support {

// A machine with one interface (192.168.1.5) that resolves the names given to it.
inline job::HostNetwork fake_network(std::map<std::string, std::string> names) {
  job::HostNetwork network;
  network.resolve_ipv4 = [names](const std::string& name) -> std::optional<std::string> {
    auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
  };
  network.interface_addresses = [] {
    return std::vector<std::string>{"127.0.0.1", "192.168.1.5", "192.168.1.255"};
  };
  return network;
}

}  // namespace quarn::test_support
