#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace quarn::browser {

// A context's cookies and each origin's local storage, captured from one context to seed
// another.
struct StorageState {
  struct Origin {
    std::string origin;
    std::vector<std::pair<std::string, std::string>> local_storage;
  };
  nlohmann::json cookies = nlohmann::json::array();  // as the browser reports them
  std::vector<Origin> origins;

  bool empty() const { return cookies.empty() && origins.empty(); }
};

}  // namespace quarn::browser
